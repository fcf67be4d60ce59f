#pragma once
// The editable body of an office document made from a template: an insertion point that text,
// paragraph breaks, tables and pictures go to, bookmarks that move it, and the rendering of
// report tables. One implementation per document format (OOXML for the Word writer, ODF for
// the Writer writer); both keep everything of the template they do not touch.
#include "reports/DocPackage.h"
#include "reports/DomEdit.h"
#include "reports/ReportTable.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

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

// The names one document format gives the things the body algorithm works on.
struct TDocVocabulary {
    QString ContentPart;                  // the package part holding the body ("word/document.xml")
    QStringList BodyPath;                 // element names from the root element down to the body
    QString NoBodyError;                  // the load error when the body is missing
    QStringList ParagraphTags;            // paragraphs (the first is the one new paragraphs get)
    QString ParagraphProps;               // the paragraph's leading properties, kept on a split
    QStringList TrailingTags;             // closing elements of the body that stay last
    QStringList EmptyParagraphChildren;   // children that leave a paragraph without content
    std::vector<std::pair<QString, QString>> Namespaces;  // prefixes the root must declare
};

// The one algorithm of both formats over their vocabularies: loading the template's body,
// the insertion point at the end, text split into paragraphs, tables inserted at the point and
// rendered again in place. A format adds what only it has (runs, styles, pictures, saving).
class TXmlDocBody : public TDocBody {
public:
    explicit TXmlDocBody(TDocVocabulary vocabulary) : vocabulary_(std::move(vocabulary)) {}
    bool Load(const QString &templateFile, QString &error) final;
    void GotoEnd() override;
    void InsertText(const QString &text, bool bold, bool monospace) final;
    void InsertParagraphBreak() final;
    int InsertTable(const TReportTable &table) final;
    void RenderTable(int id, const TReportTable &table) final;

protected:
    // What a format reads beside the body once it is found; false with error set to refuse.
    virtual bool LoadMore(QString &error) { return true; }
    // One line of text (no line breaks) at the insertion point.
    virtual void InsertLine(const QString &line, bool bold, bool monospace) = 0;
    // The table element for table number id of the document.
    virtual QDomElement BuildTable(int id, const TReportTable &table) = 0;
    bool IsParagraph(const QDomElement &e) const { return vocabulary_.ParagraphTags.contains(e.tagName()); }
    QDomElement El(const QString &tag) { return doc_.createElement(tag); }
    QDomElement NewParagraph() { return El(vocabulary_.ParagraphTags.first()); }

    const TDocVocabulary vocabulary_;
    TDocPackage package_;
    QDomDocument doc_;
    QDomElement body_;
    TInsertPoint point_;
    std::vector<QDomElement> tables_;
};

std::unique_ptr<TDocBody> MakeOoxmlBody();
std::unique_ptr<TDocBody> MakeOdfBody();

// Centimetres of the text width used when the template gives none.
constexpr double kDefaultTextWidthCm = 17.0;
