#pragma once
// The report templates of our own: documents with the bookmarks the report composers fill,
// written in both formats (".dotx" for the Word writer, ".ott" for the Writer writer). The
// default settings folder ships them; KeltorTemplates writes them anew.
#include <QList>
#include <QString>

// One paragraph of a template; "{Name}" in the text marks a bookmark of that name.
struct TTemplateParagraph {
    QString Text;
    bool Heading = false;
};

struct TReportTemplate {
    QString BaseName;  // "empty", "kestrel", "metodik", "sabrel"
    QList<TTemplateParagraph> Paragraphs;
};

// The shipped templates.
QList<TReportTemplate> ReportTemplates();
// Writes one template; the extension (".dotx" or ".ott") chooses the format.
bool WriteReportTemplate(const QString &fileName, const TReportTemplate &t, QString &error);
// A template of one empty paragraph in the format of the extension.
bool WriteBlankTemplate(const QString &fileName, const QString &extension, QString &error);
// Writes every shipped template in both formats into the folder.
bool WriteReportTemplates(const QString &folder, QString &error);
