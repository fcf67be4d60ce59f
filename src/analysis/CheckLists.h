#pragma once
// The pick lists of the analysis windows: checkable lines carrying a number and, where they
// stand for a level, the level.
#include <QListWidget>

constexpr int kValueRole = Qt::UserRole;
constexpr int kObjectRole = Qt::UserRole + 1;

// A ticked line carrying the value.
inline QListWidgetItem *AddTicked(QListWidget *list, const QString &text, qint64 value)
{
    auto *item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    item->setData(kValueRole, value);
    return item;
}
