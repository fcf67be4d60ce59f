/*
 * Stores a second string with each line of a list or combo box, as item data under Qt::UserRole,
 * so it moves and goes with its line. An index out of range reads as an empty string and is
 * ignored on writing.
 */
#include "shell/StrLists.h"

int TStrListBox::AddItem(const QString &text, const QString &string)
{
    // Passing the list as parent already appends the item, so no addItem follows. The row is
    // looked up because a sorted list may place the item before the end.
    auto *item = new QListWidgetItem(text, this);
    item->setData(Qt::UserRole, string);
    return row(item);
}

QString TStrListBox::GetSelectedString() const { return currentRow() < 0 ? QString() : GetItemString(currentRow()); }

QString TStrListBox::GetItemString(int index) const
{
    if (index < 0 || index >= count())
        return QString();
    return item(index)->data(Qt::UserRole).toString();
}

void TStrListBox::SetItemString(int index, const QString &string)
{
    if (index >= 0 && index < count())
        item(index)->setData(Qt::UserRole, string);
}

int TStrComboBox::AddItem(const QString &text, const QString &string)
{
    addItem(text, string);
    return count() - 1;
}

QString TStrComboBox::GetSelectedString() const { return currentIndex() < 0 ? QString() : GetItemString(currentIndex()); }

QString TStrComboBox::GetItemString(int index) const
{
    if (index < 0 || index >= count())
        return QString();
    return itemData(index).toString();
}

void TStrComboBox::SetItemString(int index, const QString &string)
{
    if (index >= 0 && index < count())
        setItemData(index, string);
}

void TStrComboBox::SelectString(const QString &string)
{
    for (int i = 0; i < count(); ++i)
        if (GetItemString(i) == string) {
            setCurrentIndex(i);
            return;
        }
    // With no current line, GetSelectedString returns an empty string.
    setCurrentIndex(-1);
}
