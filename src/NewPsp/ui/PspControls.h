#pragma once
// The controls the new passport dialog and the passport editor build alike: named line edits,
// spin boxes and tables, table cells, and the scheme picture with its load and save buttons.
#include <QString>
#include <QStringList>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QWidget;

namespace pspui {
// A table of the given columns without row numbers; one that is not editable selects whole rows.
QTableWidget *Grid(QWidget *parent, const char *name, const QStringList &headers, bool editable = true);
// Sets a cell's text, making its item when missing; the cell is editable only when asked.
void SetCell(QTableWidget *g, int r, int c, const QString &text, bool editable = false);
QString Cell(QTableWidget *g, int r, int c);
// A line edit; a maxLength of 0 leaves its length free.
QLineEdit *Edit(QWidget *parent, const char *name, int maxLength = 0);
QSpinBox *Spin(QWidget *parent, const char *name, int lo, int hi, int value);
// The "Схема агрегата" box: the picture (named imageName) at the passport scheme's size beside
// its load and save buttons.
QGroupBox *SchemeBox(QWidget *parent, const char *imageName, QLabel *&image, QPushButton *&load, QPushButton *&save);
}  // namespace pspui
