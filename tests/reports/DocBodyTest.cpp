// The document body algorithm both report formats share, run over each format's vocabulary.
#include "reports/DocBody.h"
#include "reports/DocPackage.h"

#include "ReportTestSupport.h"
#include "support/WriteFailure.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <functional>

#include <gtest/gtest.h>

using namespace reporttest;

namespace {

// One row per document format, so that one set of tests runs over both vocabularies. Make hands
// ownership of a body to the caller, and ContentPart is both the part read back after a save and
// the name expected in the load error.
struct TFormat {
    const char *Name;
    std::function<std::unique_ptr<TDocBody>()> Make;
    const char *Template;     // shipped template of the format
    const char *ContentPart;  // the part holding the body
    // Names with their prefix, as they stand in the XML: the saved part is parsed without
    // namespace processing, and elementsByTagName then matches the prefixed name as plain text.
    QString ParagraphTag, TableTag, CellTag;
};

const TFormat kFormats[] = {
    {"Ooxml", MakeOoxmlBody, "empty.dotx", "word/document.xml", "w:p", "w:tbl", "w:tc"},
    {"Odf", MakeOdfBody, "empty.ott", "content.xml", "text:p", "table:table", "table:table-cell"},
};

class DocBody : public ::testing::TestWithParam<TFormat> {};

// All text below an element, in document order.
QString TextOf(const QDomNode &n)
{
    // A text node ends the recursion. An element adds nothing of its own, so an empty paragraph
    // gives an empty string.
    if (n.isText())
        return n.nodeValue();
    QString s;
    for (QDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling())
        s += TextOf(c);
    return s;
}

}  // namespace

// The package saves as a proper archive that holds a mimetype and nothing else, so the load has to
// fail on the absent body part and name it: "no word/document.xml" for Ooxml, "no content.xml" for
// Odf.
TEST_P(DocBody, APackageWithoutItsBodyPartIsRefusedByName)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bare.zip"));
    TDocPackage bare;
    bare.SetPart(QStringLiteral("mimetype"), QByteArrayLiteral("application/octet-stream"));
    ASSERT_TRUE(bare.Save(file)) << bare.Error().toStdString();
    QString error;
    EXPECT_FALSE(GetParam().Make()->Load(file, error));
    EXPECT_EQ(error, QStringLiteral("no ") + QLatin1String(GetParam().ContentPart));
}

// A document saved over an old one on a disk that refuses the write: false with the reason, the
// old document byte for byte, no work file.
TEST(DocPackage, ASaveTheDiskRefusesKeepsTheOldDocument)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.odt"));
    TDocPackage doc;
    doc.SetPart(QStringLiteral("mimetype"), QByteArrayLiteral("application/octet-stream"));
    ASSERT_TRUE(doc.Save(file)) << doc.Error().toStdString();
    const QByteArray old = writefail::ReadBytes(file);
    // The added part makes the new document differ from the one on disk, so a save that got
    // through would show in the byte comparison.
    doc.SetPart(QStringLiteral("content.xml"), QByteArray(5000, 'x'));
    for (const auto &p : writefail::Points) {
        SCOPED_TRACE(p.Name);
        const int rc = writefail::InChildWhoseWritesFail(p.Point, [&] { return !doc.Save(file) && doc.Error() == writefail::ReasonAt(p.Point); });
        EXPECT_EQ(rc, 0) << "the save did not fail with its reason";
        EXPECT_EQ(writefail::ReadBytes(file), old);
        EXPECT_EQ(writefail::Entries(dir.path()), QStringList{QStringLiteral("report.odt")});
    }
}

TEST_P(DocBody, TextSplitsIntoParagraphsAndATableGoesBetweenThemAndIsRenderedInPlace)
{
    const TFormat &f = GetParam();
    QTemporaryDir dir;
    auto body = f.Make();
    QString error;
    ASSERT_TRUE(body->Load(ShippedIniDir() + QLatin1String(f.Template), error)) << error.toStdString();
    body->GotoEnd();
    // The line break cuts the text into two paragraphs. The table then goes in after "second",
    // which the sibling checks at the end rely on.
    body->InsertText(QStringLiteral("first\r\nsecond"), false);
    TReportTable table(1, 2);
    table.Cell(0, 0).Paragraphs = {QStringLiteral("old")};
    // The id is kept because more text follows before the table is rendered: RenderTable has to
    // find the table by id, not by the place where text was last inserted.
    const int id = body->InsertTable(table);
    body->InsertText(QStringLiteral("third"), true);
    table.Cell(0, 0).Paragraphs = {QStringLiteral("new")};
    table.Cell(0, 1).Paragraphs = {QStringLiteral("cell")};
    // The first cell already held "old" when the table was inserted. The check for exactly "new"
    // shows that rendering replaces a cell's paragraphs and does not append to them.
    body->RenderTable(id, table);
    body->RenderTable(id + 5, table);  // no such table: nothing happens
    const QString out = dir.filePath(QStringLiteral("doc") + body->Extension());
    ASSERT_TRUE(body->Save(out, error)) << error.toStdString();

    TDocPackage saved;
    ASSERT_TRUE(saved.Load(out));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(saved.Part(QLatin1String(f.ContentPart)), false));
    const QDomNodeList tables = doc.elementsByTagName(f.TableTag);
    // Still one table after two RenderTable calls: the first worked on the table in place, and the
    // one with the unknown id added none.
    ASSERT_EQ(tables.count(), 1) << f.Name;
    const QDomElement tbl = tables.at(0).toElement();
    const QDomNodeList cells = tbl.elementsByTagName(f.CellTag);
    ASSERT_EQ(cells.count(), 2);
    EXPECT_EQ(TextOf(cells.at(0)), QStringLiteral("new"));
    EXPECT_EQ(TextOf(cells.at(1)), QStringLiteral("cell"));
    // The paragraph the table split: "second" before it, "third" after it, "first" before that.
    const QDomElement before = tbl.previousSiblingElement(), after = tbl.nextSiblingElement();
    EXPECT_EQ(before.tagName(), f.ParagraphTag);
    EXPECT_EQ(TextOf(before), QStringLiteral("second"));
    EXPECT_EQ(TextOf(before.previousSiblingElement()), QStringLiteral("first"));
    EXPECT_EQ(after.tagName(), f.ParagraphTag);
    EXPECT_EQ(TextOf(after), QStringLiteral("third"));
}

// The format's name becomes the suffix of each test's name, so a failure reads as Ooxml or Odf and
// not as an index. GoogleTest needs these names to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Formats, DocBody, ::testing::ValuesIn(kFormats), [](const auto &info) { return std::string(info.param.Name); });
