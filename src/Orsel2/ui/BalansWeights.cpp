/*
 * Edits the correction weights of one run and chooses which directions and planes the calculation
 * uses. EditRunMasses reads the protocol, takes the weights of the run from BalansData into a
 * grid, puts the accepted values back and, if the user agrees, has SaveRunMasses write them to the
 * measurement file. ShowParamStrt opens the choice of the subset, which changes the calculation
 * only after its counts pass. In both dialogs a row is tied to its plane or point by position
 * alone, so filling and reading must go through the protocol flags in the same order.
 */
#include "Orsel2/ui/BalansWeights.h"

#include "Orsel2/BalansData.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "platform/DialogSeam.h"
#include "signal/NumberText.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {
QString U(const char *s) { return QString::fromUtf8(s); }
// Pads to two digits, so 7 gives 07 and 12 stays 12.
QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// A decimal number as the grid takes it: leading blanks, an optional sign, digits with a decimal
// point, an optional exponent, and nothing else.
bool GridNumber(const QString &text, double &value)
{
    // Accepts "12.", ".5" and "  -3e2", but refuses an empty text, a decimal comma and trailing
    // blanks. The expression is static so that it is built once. Only the part without leading
    // blanks is converted, and a number too large for a double fails through ok.
    static const QRegularExpression number(QStringLiteral("^ *([+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?)$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return false;
    bool ok = false;
    value = m.captured(1).toDouble(&ok);
    return ok;
}

// OK, cancel and help; the help button opens the dialog's own topic.
QDialogButtonBox *Buttons(QDialog *dlg, int helpContext)
{
    auto *box = new QDialogButtonBox(dlg);
    box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    box->addButton(U("&Отмена"), QDialogButtonBox::RejectRole);
    box->addButton(U("&Помощь"), QDialogButtonBox::HelpRole);
    QObject::connect(box, &QDialogButtonBox::helpRequested, dlg, [helpContext] { ShowHelpContext(helpContext); });
    // accept is virtual, so this connection reaches the override of each dialog and its checks,
    // not just the base method.
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return box;
}
}  // namespace

// ---------------------------------------------------------------- installed weights

TSetMassDlg::TSetMassDlg(const TBalansProtokolHeader &protokol, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(U("Параметры корректирующих грузов"));
    name_ = new QLineEdit(this);
    name_->setReadOnly(true);
    grid_ = new QTableWidget(this);
    grid_->setColumnCount(2);
    grid_->setHorizontalHeaderLabels({U("Масса"), U("Угол (*)")});
    grid_->setCornerButtonEnabled(false);
    QStringList rows;
    // Odd flags are the P planes and even flags the M planes: flag 3 gives P02, flag 4 gives M02.
    // Only planes in the protocol get a row, and the count stops at MaxPlanes because the weights
    // have that many places. Row i therefore stands for the i-th used plane, not for flag i.
    for (int j = 1; j <= balans::PlaneFlagCount && planes_ < balans::MaxPlanes; ++j) {
        if (!protokol.PlaneFlags[std::size_t(j - 1)])
            continue;
        rows << (j % 2 ? QStringLiteral("P") + Two((j + 1) / 2) : QStringLiteral("M") + Two(j / 2));
        ++planes_;
    }
    grid_->setRowCount(planes_);
    grid_->setVerticalHeaderLabels(rows);
    // The table has no caption of its own for the corner, so a label is laid over it. The row
    // header is widened to the label, which would otherwise cover part of the first column
    // heading.
    auto *corner = new QLabel(U("Плоскость"), grid_);
    corner->setAlignment(Qt::AlignCenter);
    corner->setGeometry(0, 0, corner->fontMetrics().horizontalAdvance(corner->text()) + 10, grid_->horizontalHeader()->sizeHint().height());
    grid_->verticalHeader()->setMinimumWidth(corner->width());
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A cell without an item returns null, and both LoadMasses and accept use the items without a
    // test, so every cell gets one here.
    for (int i = 0; i < planes_; ++i)
        for (int c = 0; c < 2; ++c)
            grid_->setItem(i, c, new QTableWidgetItem);
    auto *l = new QVBoxLayout(this);
    l->addWidget(new QLabel(U("Наименование замера"), this));
    l->addWidget(name_);
    l->addWidget(new QLabel(U("Корректирующие грузы"), this));
    l->addWidget(grid_, 1);
    l->addWidget(Buttons(this, 109));
    grid_->setFocus();
    resize(320, 360);
}

void TSetMassDlg::SetZamerName(const QString &name) { name_->setText(name); }

void TSetMassDlg::LoadMasses(const TRunMasses &masses)
{
    // accept reads these texts back, so the numbers as formatted here, not the ones passed in, are
    // what a plain OK returns.
    for (int i = 0; i < planes_; ++i) {
        grid_->item(i, 0)->setText(DelBlanks(DoubleToStrWD(masses[std::size_t(i)].Amp.ToDouble(), 10, 1)));
        grid_->item(i, 1)->setText(DelBlanks(DoubleToStrWD(masses[std::size_t(i)].Faza.ToDouble(), 10, 1)));
    }
}

void TSetMassDlg::accept()
{
    // The values are collected in a local block and reach masses_ only when every row has passed,
    // so a refused entry leaves the earlier result whole. The first bad row is selected and the
    // dialog stays open. Places beyond the used planes keep their default vector.
    TRunMasses edited{};
    for (int i = 0; i < planes_; ++i) {
        double mass = 0, angle = 0;
        if (!GridNumber(grid_->item(i, 0)->text(), mass) || !GridNumber(grid_->item(i, 1)->text(), angle) || !std::isfinite(mass) ||
            !std::isfinite(angle)) {
            ShowMsgDlg(U("Неверно введены массы !"), mtError, mbOK);
            grid_->setCurrentCell(i, 0);
            return;
        }
        // A mass below zero is no weight anyone can install (its opposite is the same mass a
        // half turn round): refused rather than stored as typed.
        if (mass < 0) {
            ShowMsgDlg(U("Масса груза в плоскости ") + grid_->verticalHeaderItem(i)->text() + U(" не может быть отрицательной !"), mtError, mbOK);
            grid_->setCurrentCell(i, 0);
            return;
        }
        MakeVector(edited[std::size_t(i)], mass, angle);
    }
    masses_ = edited;
    QDialog::accept();
}

bool SaveRunMasses(const QString &zamerPath, const TRunMasses &masses)
{
    // All places are written, used or not, in plane order, so the block has the same layout for
    // every run.
    QByteArray block;
    for (const TPolarVector &v : masses)
        block += v.ToBytes();
    // Becomes true only through a successful WriteBlock. A refusal and an exception thus both end
    // in the one error message and a false result.
    bool stored = false;
    try {
        TZamerFile file(zamerPath);
        stored = file.WriteBlock(1, block.constData(), std::int32_t(block.size()));
        if (!stored)
            qWarning("balancing: no room for the installed weights in %s", qUtf8Printable(zamerPath));
    } catch (...) {
        // A file of the old version refuses every write with the silent abort; it must not be
        // taken for a success.
        LogCaught("SaveRunMasses");
    }
    if (!stored)
        ShowMsgDlg(U("Ошибка при записи замера !"), mtError, mbOK);
    return stored;
}

bool EditRunMasses(QWidget *owner, int run, const QString &zamerName)
{
    TBalansData *m = BalansData;
    // Runs outside -2 to MaxPlanes are turned away before they are used as an index into the
    // weights.
    if (!m || run < -2 || run > balans::MaxPlanes)
        return false;
    // The protocol is read first because its plane flags decide the rows of the grid.
    if (m->ReadProtokol() != 0) {
        ShowMsgDlg(U("Не могу прочитать протокол балансировки: ") + m->LastError, mtError, mbOK);
        return false;
    }
    TRunMasses masses;
    for (int p = 1; p <= balans::MaxPlanes; ++p)
        masses[std::size_t(p - 1)] = m->Raschet.Mass(run, p);
    TSetMassDlg dlg(m->Header, owner);
    dlg.SetZamerName(zamerName);
    dlg.LoadMasses(masses);
    if (ExecModal(dlg) != QDialog::Accepted)
        return false;
    // The calculation takes the new weights before the question about the disk. The return value
    // true means just that: it is also given when the user declines to save or the writing fails.
    for (int p = 1; p <= balans::MaxPlanes; ++p)
        m->Raschet.Mass(run, p) = dlg.Masses()[std::size_t(p - 1)];
    if (ShowMsgDlg(U("Сохранить введенные массы на диске ?"), mtInformation, mbYes | mbNo) == mrYes) {
        TZamerDBLevel *zamer = m->FindZamer(zamerName);
        if (!zamer)
            ShowMsgDlg(U("Ошибка при записи замера !"), mtError, mbOK);
        else
            SaveRunMasses(zamer->DiskPath(), dlg.Masses());
    }
    return true;
}

// ---------------------------------------------------------------- calculation subset

TParamStrtDlg::TParamStrtDlg(TBalansData &model, QWidget *parent) : QDialog(parent), m_(model)
{
    setWindowTitle(U("Точки контроля и плоскости коррекции"));
    const TBalansProtokolHeader &h = m_.Header;
    const TBalansRaschet &r = m_.Raschet;
    // Adds one titled list in the given column and returns it. The three direction lists are
    // stored in the order of the direction index, which serves as the index into points_ later.
    auto list = [this](const char *title, QGridLayout *g, int col) {
        g->addWidget(new QLabel(U(title), this), 1, col);
        auto *l = new QListWidget(this);
        g->addWidget(l, 2, col);
        return l;
    };
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(U("Точки контроля"), this), 0, 0, 1, 3, Qt::AlignCenter);
    grid->addWidget(new QLabel(U("Плоскости коррекции"), this), 0, 3, 1, 2, Qt::AlignCenter);
    points_ = {list("Вертикальная", grid, 0), list("Поперечная", grid, 1), list("Осевая", grid, 2)};
    planesP_ = list("Ротор", grid, 3);
    planesM_ = list("Муфта", grid, 4);
    // An item created with the list as its parent is inserted at the end and owned by the list, so
    // nothing else has to be done with it.
    auto add = [](QListWidget *l, const QString &text, bool on) {
        auto *item = new QListWidgetItem(text, l);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    // The protocol decides what is listed and the calculation what is ticked. A direction the
    // protocol does not have cannot be chosen here.
    for (int i = 1; i <= balans::MaxPoints; ++i) {
        if (!h.PointUsed[std::size_t(i - 1)])
            continue;
        for (int d = 0; d < 3; ++d)
            if (h.DirFlags[std::size_t(i - 1)][std::size_t(d)])
                add(points_[std::size_t(d)], QStringLiteral("T") + Two(i), r.DirFlags[std::size_t(i - 1)][std::size_t(d)] != 0);
    }
    // Plane i has its P flag at index 2i - 2 and its M flag at 2i - 1, so plane 2 uses indexes 2
    // and 3.
    for (int i = 1; i <= balans::MaxPlanes; ++i) {
        if (h.PlaneFlags[std::size_t(2 * i - 2)])
            add(planesP_, QStringLiteral("P") + Two(i), r.PlaneFlags[std::size_t(2 * i - 2)] != 0);
        if (h.PlaneFlags[std::size_t(2 * i - 1)])
            add(planesM_, QStringLiteral("M") + Two(i), r.PlaneFlags[std::size_t(2 * i - 1)] != 0);
    }
    auto *l = new QVBoxLayout(this);
    l->addLayout(grid, 1);
    l->addWidget(Buttons(this, 107));
    resize(520, 320);
}

void TParamStrtDlg::accept()
{
    const TBalansProtokolHeader &h = m_.Header;
    // The choice is checked on a copy: the calculation keeps its subset until it is a valid one.
    auto dirs = m_.Raschet.DirFlags;
    auto planes = m_.Raschet.PlaneFlags;
    int pointCount = 0, planeCount = 0;
    // One row counter per direction, repeating the order in which the constructor filled the
    // lists. If points 1 and 3 are used and only point 3 has the axial direction, T03 is row 1 of
    // the vertical list but row 0 of the axial one. The counter must advance for unticked rows
    // too.
    std::array<int, 3> next{};
    for (int i = 1; i <= balans::MaxPoints; ++i) {
        if (!h.PointUsed[std::size_t(i - 1)])
            continue;
        bool any = false;
        for (int d = 0; d < 3; ++d) {
            if (!h.DirFlags[std::size_t(i - 1)][std::size_t(d)])
                continue;
            QListWidget *lw = points_[std::size_t(d)];
            const int row = next[std::size_t(d)]++;
            const bool on = row < lw->count() && lw->item(row)->checkState() == Qt::Checked;
            dirs[std::size_t(i - 1)][std::size_t(d)] = on ? 1 : 0;
            any = any || on;
        }
        // A point counts once, however many of its directions are ticked.
        pointCount += any ? 1 : 0;
    }
    // Planes outside the protocol end up cleared, whereas directions outside it keep the value
    // they had in the calculation.
    planes.fill(0);
    int nextP = 0, nextM = 0;
    for (int j = 1; j <= balans::PlaneFlagCount; ++j) {
        if (!h.PlaneFlags[std::size_t(j - 1)])
            continue;
        QListWidget *lw = j % 2 ? planesP_ : planesM_;
        const int row = j % 2 ? nextP++ : nextM++;
        const bool on = row < lw->count() && lw->item(row)->checkState() == Qt::Checked;
        planes[std::size_t(j - 1)] = on ? 1 : 0;
        planeCount += on ? 1 : 0;
    }
    // With no plane ticked this test cannot fail, so the empty choice needs the separate test
    // after it. Two points against three planes are refused here.
    if (pointCount < planeCount) {
        ShowMsgDlg(U("Число \"точек контроля\" должно быть\nне меньше числа \"плоскостей коррекции\""), mtError, mbOK);
        return;
    }
    if (planeCount == 0) {
        ShowMsgDlg(U("Должна быть отмечена хоть одна\n\"плоскость коррекции\""), mtError, mbOK);
        return;
    }
    // Flags and counts are stored together, so SelPoints and SelPlanes agree with the ticks just
    // accepted.
    TBalansRaschet &r = m_.Raschet;
    r.DirFlags = dirs;
    r.PlaneFlags = planes;
    r.SelPoints = pointCount;
    r.SelPlanes = planeCount;
    QDialog::accept();
}

int ShowParamStrt(QWidget *owner)
{
    // Without an open context the result is 0 and no window appears; otherwise it is the result of
    // the dialog.
    if (!BalansData)
        return 0;
    TParamStrtDlg dlg(*BalansData, owner);
    return ExecModal(dlg);
}
