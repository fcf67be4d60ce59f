#pragma once
// Editing helpers over a document's XML tree, shared by the document formats: the insertion
// point, finding elements by qualified name, splitting a paragraph around the point.
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <functional>

struct TInsertPoint {
    QDomElement Parent;  // the paragraph the point is in
    QDomNode Before;     // the node the point stands before; null: at the paragraph's end
    bool IsNull() const { return Parent.isNull(); }
};

// The first element below root (depth first, document order) for which match is true.
QDomElement FindElement(const QDomNode &root, const std::function<bool(const QDomElement &)> &match);
// The nearest ancestor-or-self element with the tag name; null when none.
QDomElement AncestorNamed(const QDomNode &node, const QString &tag);
// Moves the point out of inline wrappers (spans, links) until its parent has the paragraph tag.
TInsertPoint ClimbToParagraph(TInsertPoint point, const QString &paragraphTag);
// Inserts node at the point; the point stays behind it.
void InsertAtPoint(TInsertPoint &point, const QDomNode &node);
// Splits the point's paragraph: the nodes from the point on go to a copy of the paragraph
// (attributes and the leading child named keepFirst, when there is one, are copied) placed right
// after it. Returns the new paragraph; the point moves to its start.
QDomElement SplitParagraph(TInsertPoint &point, const QString &keepFirst);
// True when the element holds no child other than those named in `ignored`.
bool OnlyChildrenNamed(const QDomElement &e, const QStringList &ignored);
