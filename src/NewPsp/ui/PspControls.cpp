/*
 * Makes and fills the basic widgets of the passport windows. Each factory gives its widget a
 * parent, which then owns it, and an object name for lookup. A grid starts without rows, so the
 * caller sets the row count before SetCell fills it, and Cell reads the texts back.
 */
#include "NewPsp/ui/PspControls.h"

#include "NewPsp/PspPicture.h"
#include "core/ResText.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pspui {

QTableWidget *Grid(QWidget *parent, const char *name, const QStringList &headers, bool editable)
{
    auto *g = new QTableWidget(0, int(headers.size()), parent);
    g->setObjectName(QLatin1String(name));
    g->setHorizontalHeaderLabels(headers);
    g->verticalHeader()->hide();
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    if (!editable) {
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    // With this mode the columns follow their contents and cannot be dragged to another width.
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return g;
}

void SetCell(QTableWidget *g, int r, int c, const QString &text, bool editable)
{
    // Raising the row count creates no items, so a fresh cell yields null here.
    QTableWidgetItem *it = g->item(r, c);
    if (!it) {
        it = new QTableWidgetItem;
        g->setItem(r, c, it);
    }
    it->setText(text);
    it->setFlags(editable ? it->flags() | Qt::ItemIsEditable : it->flags() & ~Qt::ItemIsEditable);
}

// A cell without an item reads as an empty string, the same as a blank one.
QString Cell(QTableWidget *g, int r, int c) { return g->item(r, c) ? g->item(r, c)->text() : QString(); }

QLineEdit *Edit(QWidget *parent, const char *name, int maxLength)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

QSpinBox *Spin(QWidget *parent, const char *name, int lo, int hi, int value)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    // The range goes first: a new spin box allows 0 to 99 and would cut a larger value.
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

QGroupBox *SchemeBox(QWidget *parent, const char *imageName, QLabel *&image, QPushButton *&load, QPushButton *&save)
{
    auto *picture = new QGroupBox(QStringLiteral("Схема агрегата"), parent);
    auto *pl = new QHBoxLayout(picture);
    image = new QLabel(picture);
    image->setObjectName(QLatin1String(imageName));
    // The extra 2 pixels hold the one-pixel frame on both sides, so the picture itself is not
    // cropped.
    image->setFixedSize(psp::kSchemeWidth + 2, psp::kSchemeHeight + 2);
    image->setFrameShape(QFrame::Panel);
    pl->addWidget(image);
    auto *pb = new QVBoxLayout;
    load = new QPushButton(LoadResText(9522), picture);
    load->setObjectName(QStringLiteral("BitBtnLoad"));
    save = new QPushButton(LoadResText(9523), picture);
    save->setObjectName(QStringLiteral("BitBtnSave"));
    pb->addWidget(load);
    pb->addWidget(save);
    pb->addStretch();
    pl->addLayout(pb);
    return picture;
}

}  // namespace pspui
