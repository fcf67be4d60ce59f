/*
 * Searches and edits a QDom tree around an insertion point. Nodes are handles to shared data, so
 * changes made here show in the caller's document. A point inside inline wrappers has to go
 * through ClimbToParagraph before SplitParagraph, which splits whatever element is the point's
 * parent.
 */
#include "reports/DomEdit.h"

#include <QStringList>

QDomElement FindElement(const QDomNode &root, const std::function<bool(const QDomElement &)> &match)
{
    for (QDomNode n = root.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement())
            continue;
        const QDomElement e = n.toElement();
        if (match(e))
            return e;
        const QDomElement inner = FindElement(e, match);
        if (!inner.isNull())
            return inner;
    }
    return QDomElement();
}

QDomElement AncestorNamed(const QDomNode &node, const QString &tag)
{
    for (QDomNode n = node; !n.isNull(); n = n.parentNode())
        if (n.isElement() && n.toElement().tagName() == tag)
            return n.toElement();
    return QDomElement();
}

TInsertPoint ClimbToParagraph(TInsertPoint point, const QString &paragraphTag)
{
    while (!point.Parent.isNull() && point.Parent.tagName() != paragraphTag) {
        QDomNode next = point.Parent.nextSibling();
        QDomNode up = point.Parent.parentNode();
        if (!up.isElement())
            break;
        // The point lands behind the whole wrapper, even when it stood in the middle of it.
        point.Before = next;
        point.Parent = up.toElement();
    }
    return point;
}

void InsertAtPoint(TInsertPoint &point, const QDomNode &node)
{
    // Before stays as it is, so nodes inserted one after another keep their order.
    if (point.Before.isNull())
        point.Parent.appendChild(node);
    else
        point.Parent.insertBefore(node, point.Before);
}

QDomElement SplitParagraph(TInsertPoint &point, const QString &keepFirst)
{
    QDomElement p = point.Parent;
    QDomElement copy = p.cloneNode(false).toElement();
    const QDomElement first = p.firstChildElement();
    if (!keepFirst.isEmpty() && !first.isNull() && first.tagName() == keepFirst)
        copy.appendChild(first.cloneNode(true));
    QDomNode n = point.Before;
    while (!n.isNull()) {
        // The next sibling is read first, because a removed node no longer has one.
        QDomNode next = n.nextSibling();
        copy.appendChild(p.removeChild(n));
        n = next;
    }
    p.parentNode().insertAfter(copy, p);
    point.Parent = copy;
    point.Before = QDomNode();
    // Splitting [props, a, b] before b gives [props, a] and [props, b], with the point before b.
    // With nothing after the properties, Before stays null, the paragraph's end.
    for (QDomNode c = copy.firstChild(); !c.isNull(); c = c.nextSibling()) {
        if (c.isElement() && c.toElement().tagName() == keepFirst && c == copy.firstChild())
            continue;
        point.Before = c;
        break;
    }
    return copy;
}

bool OnlyChildrenNamed(const QDomElement &e, const QStringList &ignored)
{
    for (QDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling()) {
        if (c.isText() && c.toText().data().isEmpty())
            continue;
        // Comments and whitespace text count as content too.
        if (!c.isElement() || !ignored.contains(c.toElement().tagName()))
            return false;
    }
    return true;
}
