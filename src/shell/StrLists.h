#pragma once
// List controls that carry a hidden string behind each line (a file path behind a display name).
#include <QComboBox>
#include <QListWidget>

class TStrListBox : public QListWidget {
public:
    using QListWidget::QListWidget;
    int AddItem(const QString &text, const QString &string);
    QString GetSelectedString() const;
    QString GetItemString(int index) const;
    void SetItemString(int index, const QString &string);
};

class TStrComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    int AddItem(const QString &text, const QString &string);
    QString GetSelectedString() const;
    QString GetItemString(int index) const;
    void SetItemString(int index, const QString &string);
    // Selects the first line whose string equals it exactly, else no line.
    void SelectString(const QString &string);
};

// A list box whose lines carry an object of the caller (kept as item data); Clear drops them.
class TListBoxClear : public QListWidget {
public:
    using QListWidget::QListWidget;
};
