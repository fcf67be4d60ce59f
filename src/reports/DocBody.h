#pragma once
// The editable body of an office document made from a template: an insertion point that text,
// paragraph breaks, tables and pictures go to, bookmarks that move it, and the rendering of
// report tables. One implementation per document format (OOXML for the Word writer, ODF for
// the Writer writer); both keep everything of the template they do not touch.
#include "reports/DocPackage.h"
#include "reports/ReportTable.h"

#include <QImage>
#include <QString>
#include <memory>

class TDocBody {
public:
    virtual ~TDocBody() = default;
    // Reads the template's package; false with error set when it is no document of the format.
    virtual bool Load(const QString &templateFile, QString &error) = 0;
    // Puts the insertion point at the named bookmark and removes the bookmark's content;
    // false when the document has no such bookmark.
    virtual bool GotoBookmark(const QString &name) = 0;
    // Puts the insertion point at the end of the document body.
    virtual void GotoEnd() = 0;
    // Text at the insertion point; line breaks in it end paragraphs. The point moves behind it.
    virtual void InsertText(const QString &text, bool bold, bool monospace = false) = 0;
    virtual void InsertParagraphBreak() = 0;
    // A new table at the insertion point (the point's paragraph is split around it); the point
    // goes to the paragraph after the table. Returns the table's number for RenderTable.
    virtual int InsertTable(const TReportTable &table) = 0;
    // Rewrites table number `id` from the model.
    virtual void RenderTable(int id, const TReportTable &table) = 0;
    // A picture at the insertion point, at 96 pixels per inch, shrunk to the text width.
    virtual void InsertImage(const QImage &image) = 0;
    // Writes the finished document (a document, no longer a template).
    virtual bool Save(const QString &fileName, QString &error) = 0;
    // The document's file extension (".docx", ".odt").
    virtual QString Extension() const = 0;
};

std::unique_ptr<TDocBody> MakeOoxmlBody();
std::unique_ptr<TDocBody> MakeOdfBody();

// Centimetres of the text width used when the template gives none.
constexpr double kDefaultTextWidthCm = 17.0;
