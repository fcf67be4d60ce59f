/*
 * Holds the windows for pump tests: the entry dialog, the two graph views and the characteristics
 * window that owns them. TCharacterDlg keeps the chosen tests with their fits, and each view asks
 * it for the data to draw. TDataNasosDlg takes readings through calculation to saving, then
 * reports the file to its owner, which updates the archive tree. The same drawing routine serves
 * screen and print. InstallPumpWindows connects the window to the archive and has to run before
 * the archive's commands can open it.
 */
#include "KPD/ui/PumpForms.h"

#include "KPD/KpdLevel.h"
#include "analysis/SelectLevel.h"
#include "archive/DBLevel.h"
#include "archive/FailOpenFile.h"
#include "archive/PathLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "platform/DialogSeam.h"
#include "platform/PathNoCase.h"
#include "reports/GraphPrint.h"
#include "reports/PageReport.h"
#include "reports/PlacedPrint.h"
#include "signal/NumberText.h"
#include "widgets/SmallControls.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QDate>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>
#include <cmath>
#include <spdlog/logger.h>

namespace {

void Error(const QString &text) { ShowMsgDlg(text, mtError, mbOK); }

// A missing value becomes an empty cell, so the -1 mark never shows as a reading.
QString Fmt92(double v) { return TKpdPoint::Missing(v) ? QString() : DoubleToStrWD(v, 9, 2); }

// The row number cell: shown, never edited.
QTableWidgetItem *NumberItem(int row)
{
    auto *it = new QTableWidgetItem(QStringLiteral(" %1").arg(row + 1));
    // Setting only the enabled flag drops the editable one that a table item has by default.
    it->setFlags(Qt::ItemIsEnabled);
    return it;
}

}  // namespace

TKpdTestEntry KpdEntryOfLevel(TKpdDBLevel *level)
{
    // Everything is copied out of the level, so the entry stays valid when the level is read again
    // or removed.
    TKpdTestEntry e;
    e.UnitName = level->GetLevelText(7).left(100);
    // The same 12 characters that IsAcceptableKpdName allows.
    e.FileName = QFileInfo(level->DiskPath()).fileName().left(12);
    e.Date = level->Test.Date;
    e.Time = level->Test.Time;
    e.Note = level->Test.Note;
    e.Points = level->Test.Points;
    e.Refused = level->Test.Refused;
    return e;
}

// ================================================================ entry

TDataNasosDlg::TDataNasosDlg(TCharacterDlg *owner, const QString &folder) : QDialog(owner), owner_(owner), folder_(folder)
{
    setObjectName(QStringLiteral("DataNasosDlg"));
    setWindowTitle(QString::fromUtf8("Данные для расчета характеристик насоса"));
    auto *top = new QVBoxLayout(this);

    // The column headings: three lines each under the group words.
    static const char *heads[9] = {"N", "Напряжение\nфазы\nU, (В)", "Ток\nфазы\nI, (А)", "Cos F\nо.е. ", "Мощность\nдвигателя\nP, (кВт)",
                                   "Вход\nP1\nм вод.ст.", "Выход\nP2\nм вод.ст.", "Расход\nQ, (м3/час)", "КПД"};
    // The group labels and the table columns use the same widths, which keeps the words above
    // their columns: 4 + 2 + 2 cells make up the eight quantities.
    constexpr int kNumberW = 40, kCellW = 92;
    auto *groups = new QHBoxLayout;
    groups->setSpacing(0);
    auto group = [&](const char *text, int columns) {
        auto *l = new QLabel(QString::fromUtf8(text), this);
        l->setAlignment(Qt::AlignCenter);
        l->setFrameShape(QFrame::StyledPanel);
        l->setFixedWidth(columns * kCellW);
        groups->addWidget(l);
    };
    groups->addSpacing(kNumberW + 2);
    group("Электродвигатель", 4);
    group("Давление", 2);
    group("Насос", 2);
    groups->addStretch();
    top->addLayout(groups);

    GridParam = new QTableWidget(2, 9, this);
    GridParam->setObjectName(QStringLiteral("GridParam"));
    QStringList labels;
    for (const char *h : heads)
        labels << QString::fromUtf8(h);
    GridParam->setHorizontalHeaderLabels(labels);
    GridParam->verticalHeader()->hide();
    GridParam->setColumnWidth(0, kNumberW);
    for (int c = 1; c <= 8; ++c)
        GridParam->setColumnWidth(c, kCellW);
    GridParam->horizontalHeader()->setMinimumHeight(3 * fontMetrics().height() + 8);
    GridParam->setMinimumWidth(kNumberW + 8 * kCellW + 4);
    // Only the number column gets items here. The other cells have none until something is
    // entered, which Rows allows for.
    for (int r = 0; r < GridParam->rowCount(); ++r)
        GridParam->setItem(r, 0, NumberItem(r));
    top->addWidget(GridParam, 1);

    auto *fields = new QHBoxLayout;
    // A width of 0 means no fixed width: the note field then takes the space the others leave.
    auto field = [&](const char *caption, QLineEdit *&edit, const char *name, int width) {
        fields->addWidget(new QLabel(QString::fromUtf8(caption), this));
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        if (width > 0)
            edit->setFixedWidth(width);
        fields->addWidget(edit, width > 0 ? 0 : 1);
    };
    field("Дата", EditDate, "EditDate", 80);
    field("Время", EditTime, "EditTime", 60);
    field("Файл", EditFile, "EditFile", 110);
    field("Примечание", EditPrim, "EditPrim", 0);
    // With a mask the text keeps its separators, so a blank date reads as two dots. That is why
    // BtnSaveClick removes the dots before it tests for an empty date.
    EditDate->setInputMask(QStringLiteral("99.99.99"));
    EditTime->setInputMask(QStringLiteral("99:99"));
    EditDate->setText(QDate::currentDate().toString(QStringLiteral("dd.MM.yy")));
    EditTime->setText(QTime::currentTime().toString(QStringLiteral("hh:mm")));
    // The proposal is empty when no number is free; saving then needs a typed name, because
    // IsAcceptableKpdName turns an empty one down.
    EditFile->setText(NextKpdFileName(folder_, QDate::currentDate()));
    // ReadKpdFile cuts a note at the same length, so nothing typed here is lost on reading.
    EditPrim->setMaxLength(255);
    top->addLayout(fields);

    auto *buttons = new QHBoxLayout;
    auto button = [&](const char *text, const char *name) {
        auto *b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default otherwise, and Enter in one of the fields
        // would click one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    BtnInsert = button("Добавить", "BtnInsert");
    BtnDelete = button("Удалить", "BtnDelete");
    buttons->addStretch();
    BtnRaschet = button("Расчет КПД", "BtnRaschet");
    BtnSave = button("Сохранить", "BtnSave");
    BtnClose = button("Закрыть", "BtnClose");
    top->addLayout(buttons);
    // Stays off until BtnRaschetClick has calculated the table without an error.
    BtnSave->setEnabled(false);

    connect(BtnInsert, &QPushButton::clicked, this, [this] { BtnInsertClick(); });
    connect(BtnDelete, &QPushButton::clicked, this, [this] { BtnDeleteClick(); });
    connect(BtnRaschet, &QPushButton::clicked, this, [this] { BtnRaschetClick(); });
    connect(BtnSave, &QPushButton::clicked, this, [this] { BtnSaveClick(); });
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
    resize(kNumberW + 8 * kCellW + 60, 420);
}

void TDataNasosDlg::ShowTest(const TKpdTestEntry &test)
{
    // At least one row remains, even for a test without points.
    GridParam->setRowCount(std::max(1, int(test.Points.size())));
    for (int r = 0; r < int(test.Points.size()); ++r) {
        GridParam->setItem(r, 0, NumberItem(r));
        for (int j = 1; j <= kKpdQuantities; ++j)
            SetCell(r, j, Fmt92(test.Points[std::size_t(r)].Value(j)));
    }
    EditDate->setText(test.Date);
    EditTime->setText(test.Time);
    EditFile->setText(test.FileName);
    EditPrim->setText(test.Note);
    // A stored test is for viewing only. Calculated and Unsaved are not touched, so closing the
    // dialog asks no question.
    for (QWidget *w : std::initializer_list<QWidget *>{BtnRaschet, BtnInsert, BtnDelete, GridParam, EditDate, EditTime, EditPrim, EditFile})
        w->setEnabled(false);
    BtnSave->setEnabled(false);
}

std::vector<QStringList> TDataNasosDlg::Rows() const
{
    std::vector<QStringList> rows;
    for (int r = 0; r < GridParam->rowCount(); ++r) {
        QStringList cells;
        for (int c = 1; c <= kKpdQuantities; ++c) {
            // A cell nobody has filled has no item, and its null pointer counts as an empty text.
            const QTableWidgetItem *it = GridParam->item(r, c);
            cells << (it ? it->text() : QString());
        }
        rows.push_back(cells);
    }
    return rows;
}

void TDataNasosDlg::SetCell(int row, int quantity, const QString &text)
{
    // The quantity serves directly as the column because column 0 holds the row number. The table
    // owns the new item and deletes the one it replaces.
    auto *it = new QTableWidgetItem(text);
    it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    GridParam->setItem(row, quantity, it);
}

bool TDataNasosDlg::BtnRaschetClick()
{
    // A cell still being edited counts with what it shows.
    if (QWidget *editor = GridParam->focusWidget(); editor && editor != GridParam)
        GridParam->setFocus();
    // Taken only after the focus has left the cell editor, so the text typed last is included.
    std::vector<QStringList> rows = Rows();
    const std::vector<QStringList> before = rows;
    const TKpdCalcResult r = CalcKpdRows(rows);
    // Copied back before the result is looked at: a failed run may have written powers, finished
    // some rows or cleared an efficiency, and the user should see that. Only changed cells are
    // replaced.
    for (int row = 0; row < int(rows.size()); ++row)
        for (int j : {int(kpdN), int(kpdEta)})
            if (rows[std::size_t(row)].value(j - 1) != before[std::size_t(row)].value(j - 1))
                SetCell(row, j, rows[std::size_t(row)].value(j - 1));
    if (!r.Ok) {
        Error(r.Error);
        return false;
    }
    // Calculated opens the way to saving, while Unsaved makes reject ask before the dialog closes.
    Calculated = true;
    Unsaved = true;
    BtnSave->setEnabled(true);
    return true;
}

// The close button, Escape and the window frame all arrive here, so the question about unsaved
// results is asked in one place.
void TDataNasosDlg::reject()
{
    if (Unsaved) {
        const int answer = ShowMsgDlg(QString::fromUtf8("Сохранить изменения в '") + EditFile->text().trimmed() + QStringLiteral("' ?"), mtConfirmation,
                                      mbYes | mbNo | mbCancel);
        if (answer == mrYes) {
            // A save that was refused or failed keeps the dialog open, so the entered rows are not
            // lost.
            if (!BtnSaveClick())
                return;
        } else if (answer != mrNo) {
            return;
        }
    }
    QDialog::reject();
}

bool TDataNasosDlg::BtnSaveClick()
{
    // The checks run from cheap to final: calculation, name, date, then the question about
    // replacing. Nothing is written until all of them have passed.
    if (!Calculated) {
        Error(QString::fromUtf8("Сначала должен быть проведен расчет."));
        return false;
    }
    const QString name = EditFile->text().trimmed();
    if (!IsAcceptableKpdName(name)) {
        Error(QString::fromUtf8("Имя файла \"") + name + QString::fromUtf8("\" недопустимо: имя файла замера насоса начинается с \"n\" и не содержит папок."));
        return false;
    }
    // The reader takes a test only with its date: a file without one would vanish from the tree.
    if (QString(EditDate->text()).remove(u'.').trimmed().isEmpty()) {
        Error(QString::fromUtf8("Не указана дата замера."));
        return false;
    }
    const QString path = FileInNoCase(folder_, name);
    // Saving again to the file this dialog wrote before needs no question; any other existing file
    // does.
    if (QFileInfo::exists(path) && QFileInfo(path).absoluteFilePath() != QFileInfo(SavedPath).absoluteFilePath()) {
        if (ShowMsgDlg(QString::fromUtf8("Файл ") + name + QString::fromUtf8(" уже существует. Заменить его ?"), mtConfirmation, mbYes | mbNo) != mrYes)
            return false;
    }
    QString why;
    // The cell texts go into the file as they stand in the table, including the power and
    // efficiency that the calculation put there.
    if (!WriteKpdFile(path, KpdFileBytes(EditDate->text(), EditTime->text(), EditPrim->text(), Rows()), &why)) {
        ProgramLog().error("pump test {}: not written ({})", path.toStdString(), why.toStdString());
        Error(QString::fromUtf8("Ошибка записи файла ") + name + QStringLiteral(": ") + why);
        return false;
    }
    // Set only after a successful write, so a failed attempt still counts as unsaved and the
    // replace question is asked again.
    SavedPath = path;
    Unsaved = false;
    ShowMsgDlg(QString::fromUtf8("Замер сохранен в файле ") + name + QStringLiteral("."), mtInformation, mbOK);
    if (owner_) {
        // The result is not looked at: even when no level could be made for the file, TreeChanged
        // below asks for a refresh.
        owner_->NewFileSaved(QFileInfo(path).fileName());
        owner_->TreeChanged = true;
    }
    return true;
}

void TDataNasosDlg::BtnInsertClick()
{
    // The new row goes to the end, so the numbers of the rows above stay right.
    const int r = GridParam->rowCount();
    GridParam->insertRow(r);
    GridParam->setItem(r, 0, NumberItem(r));
}

void TDataNasosDlg::BtnDeleteClick()
{
    // It is the last row that goes, whichever is selected, so nothing has to be renumbered. From
    // three rows up one is removed; two remain at least.
    if (GridParam->rowCount() >= 3)
        GridParam->removeRow(GridParam->rowCount() - 1);
}

// ================================================================ graph view

TPumpGraphView::TPumpGraphView(TCharacterDlg *owner, TPumpGraphKind kind) : QWidget(owner), Kind(kind), owner_(owner)
{
    // Qt then does not clear the widget before painting, so paintEvent has to cover the whole
    // area, which the background image does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TPumpGraphView::Redraw()
{
    // Axes and curves are kept as an image, so moving the cursor only repaints a line and a text
    // over it. The minimum of one pixel avoids a null image that no painter could open.
    background_ = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter p(&background_);
    // The rectangles of the drawn texts are kept for Texts, which adds that of the readout.
    texts_ = DrawPumpGraph(p, background_.size(), owner_->GraphData(Kind));
    update();
}

QString TPumpGraphView::Readout() const
{
    // Current counts from 1 and 0 means no test, hence the - 1 at each access to a slot.
    if (owner_->Current <= 0)
        return QString();
    const TKpdFit &f = owner_->Fit(owner_->Current - 1);
    const double sx = PumpScaleX(size(), owner_->MaxQ);
    // Turns the pixel back into a flow: a cursor 150 pixels right of kPumpLeft at 10 pixels per
    // unit stands at 15. Without a usable scale the flow is 0, which avoids a division by zero.
    const double q = sx > 0 ? (CursorX - kPumpLeft) / sx : 0;
    return PumpReadoutText(Kind, Kind == TPumpGraphKind::Head ? f.Head : f.Eta, q);
}

QList<QRect> TPumpGraphView::Texts() const
{
    QList<QRect> all = texts_;
    const QString r = Readout();
    if (!r.isEmpty())
        all << PumpReadoutRect(size(), r);
    return all;
}

bool TPumpGraphView::MoveCursorTo(int x)
{
    const QRect plot = PumpPlotArea(size());
    // The border columns are excluded too, so the cursor line never covers the frame. A refused
    // position leaves the cursor where it was.
    if (x <= plot.left() || x >= plot.right())
        return false;
    CursorX = x;
    update();
    return true;
}

void TPumpGraphView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // An image of another size would not cover the widget, so it is made anew before being drawn.
    if (background_.size() != size())
        Redraw();
    p.drawImage(0, 0, background_);
    if (owner_->Current <= 0)
        return;
    const QRect plot = PumpPlotArea(size());
    p.setPen(Qt::red);
    p.drawLine(CursorX, plot.top() + 1, CursorX, plot.bottom() - 1);
    const QString text = Readout();
    const QRect r = PumpReadoutRect(size(), text);
    p.fillRect(r, QColor(192, 192, 192));
    p.setFont(PumpGraphFont());
    // The readout has the colour of its test, which tells which curve the value belongs to.
    p.setPen(TCharacterDlg::SlotColor(owner_->Current - 1));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
}

void TPumpGraphView::resizeEvent(QResizeEvent *) { Redraw(); }

void TPumpGraphView::mousePressEvent(QMouseEvent *e)
{
    const QRect plot = PumpPlotArea(size());
    const QPoint pos = e->position().toPoint();
    // Only a press checks the height. During a drag the pointer may leave the plot upwards or
    // downwards and the cursor still follows it sideways.
    if (e->button() == Qt::LeftButton && pos.y() > plot.top() && pos.y() < plot.bottom())
        MoveCursorTo(pos.x());
}

void TPumpGraphView::mouseMoveEvent(QMouseEvent *e)
{
    if (e->buttons() & Qt::LeftButton)
        MoveCursorTo(e->position().toPoint().x());
}

// ================================================================ characteristics

QColor TCharacterDlg::SlotColor(int slot)
{
    static const QColor colors[6] = {QColor(0, 0, 255), QColor(0, 128, 0), QColor(255, 0, 255), QColor(128, 0, 128), QColor(128, 0, 0), QColor(0, 255, 0)};
    // A slot outside 0 to 5 takes the nearest end colour, so the table is never read past its
    // bounds.
    return colors[std::clamp(slot, 0, 5)];
}

TCharacterDlg::TCharacterDlg(QWidget *owner, TDBLevel *agregat, const QString &folder) : QDialog(owner), Folder(folder), Agregat(agregat)
{
    setObjectName(QStringLiteral("CharacterDlg"));
    setWindowTitle(QString::fromUtf8("Рабочие характеристики насоса"));
    auto *top = new QVBoxLayout(this);
    // Builds one framed graph and stores the view through the reference, so both graphs get the
    // same layout and equal stretch.
    auto box = [&](const QString &title, TPumpGraphView *&view, TPumpGraphKind kind, const char *name) {
        auto *g = new QGroupBox(title, this);
        auto *l = new QVBoxLayout(g);
        view = new TPumpGraphView(this, kind);
        view->setObjectName(QString::fromLatin1(name));
        l->addWidget(view);
        top->addWidget(g, 3);
    };
    box(QString::fromUtf8(" График \"Расход-напор\" "), Image1, TPumpGraphKind::Head, "Image1");
    box(QString::fromUtf8(" График КПД "), Image2, TPumpGraphKind::Efficiency, "Image2");
    top->addWidget(new QLabel(QString::fromUtf8("Агрегат/Замер/Дата замера/Примечание"), this));
    List = new TColorCheckList(this);
    List->setObjectName(QStringLiteral("List"));
    List->setMaximumHeight(110);
    top->addWidget(List, 1);
    auto *buttons = new QHBoxLayout;
    auto button = [&](const char *text, const char *name) {
        auto *b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    BitBtnSelect = button("Выбор", "BitBtnSelect");
    BtnShow = button("Просмотр", "BtnShow");
    BtnNew = button("Новый", "BtnNew");
    BtnPrint = button("Печать", "BtnPrint");
    buttons->addStretch();
    BtnClose = button("Закрыть", "BtnClose");
    top->addLayout(buttons);
    connect(BitBtnSelect, &QPushButton::clicked, this, [this] { BitBtnSelectClick(); });
    connect(BtnShow, &QPushButton::clicked, this, [this] { BtnShowClick(); });
    connect(BtnNew, &QPushButton::clicked, this, [this] { BtnNewClick(); });
    connect(BtnPrint, &QPushButton::clicked, this, [this] { BtnPrintClick(); });
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);

    // Kept in a replaceable function, so the source of a test can be exchanged without touching
    // BitBtnSelectClick. No value means that nothing was chosen.
    SelectTest = [this]() -> std::optional<TKpdTestEntry> {
        TDBLevel *picked = nullptr;
        // Level 8 and bit 4 match the Level and Kind that the TKpdDBLevel constructor sets.
        if (!SelectArchiveLevel(this, Agregat, 8, picked, std::uint16_t(1u << 4)) || !picked)
            return std::nullopt;
        auto *level = dynamic_cast<TKpdDBLevel *>(picked);
        if (!level)
            return std::nullopt;
        return KpdEntryOfLevel(level);
    };
    resize(780, 760);
}

TPumpGraphData TCharacterDlg::GraphData(TPumpGraphKind kind) const
{
    TPumpGraphData s;
    s.Kind = kind;
    s.MaxQ = MaxQ;
    s.MaxY = kind == TPumpGraphKind::Head ? MaxH : MaxEta;
    // tests_ and fits_ run in parallel: index k is the same test in both, and it also picks the
    // colour.
    for (std::size_t k = 0; k < tests_.size(); ++k)
        s.Tests.push_back(TPumpGraphTest{SlotColor(int(k)), kind == TPumpGraphKind::Head ? fits_[k].Head : fits_[k].Eta, tests_[k].Points});
    return s;
}

bool TCharacterDlg::AddTest(const TKpdTestEntry &test)
{
    // Everything that can refuse a test comes before the first change to the window's state, so a
    // refused test leaves list, graphs and axes as they were.
    if (Count() >= MaxTests) {
        Error(QString::fromUtf8("Максимальное число замеров = ") + QString::number(MaxTests) + QStringLiteral("."));
        return false;
    }
    // FitKpdTest only raises the maxima it is given, so it has to start from a fresh fit.
    TKpdFit fit;
    if (!FitKpdTest(test.Points, fit)) {
        Error(QString::fromUtf8("Некорректные данные в замере."));
        return false;
    }
    // Refused values do not stop the test, since enough points for both curves remain. The message
    // names the first 20 and ends with an ellipsis when there are more.
    if (!test.Refused.isEmpty())
        ShowMsgDlg(QString::fromUtf8("В замере ") + test.FileName + QString::fromUtf8(" не приняты значения (они считаются отсутствующими):\n") +
                       test.Refused.mid(0, 20).join(u'\n') + (test.Refused.size() > 20 ? QStringLiteral("\n…") : QString()),
                   mtWarning, mbOK);
    // All tests share one pair of axes per quantity, so the limits only grow: with flow maxima of
    // 65 and 52 the axis keeps 65.
    MaxQ = std::max(MaxQ, fit.MaxQ);
    MaxH = std::max(MaxH, fit.MaxH);
    MaxEta = std::max(MaxEta, fit.MaxEta);
    // Both lists grow together, and before the slot is worked out below: the new test's colour is
    // that of Count() - 1.
    tests_.push_back(test);
    fits_.push_back(fit);
    const QString text = (test.UnitName + QStringLiteral("   ") + test.FileName + QStringLiteral("   ") + test.Date + QStringLiteral("   ") + test.Note).left(255);
    const int index = List->AddColorItem(text, SlotColor(Count() - 1).rgb());
    if (QListWidgetItem *it = List->item(index)) {
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // The first test is checked and becomes the current one; later ones join unchecked and
        // leave the readout where it is.
        it->setCheckState(Count() == 1 ? Qt::Checked : Qt::Unchecked);
    }
    if (Count() == 1)
        Current = 1;
    // The whole background is drawn anew because a new maximum rescales the curves already there.
    Image1->Redraw();
    Image2->Redraw();
    if (List->currentRow() < 0)
        List->setCurrentRow(0);
    return true;
}

void TCharacterDlg::BitBtnSelectClick()
{
    // AddTest checks the limit as well; asking here first spares the user a choice that would be
    // refused.
    if (Count() >= MaxTests) {
        Error(QString::fromUtf8("Максимальное число замеров = ") + QString::number(MaxTests) + QStringLiteral("."));
        return;
    }
    if (!SelectTest)
        return;
    if (auto t = SelectTest())
        AddTest(*t);
}

void TCharacterDlg::BtnShowClick()
{
    if (Current <= 0)
        return;
    TDataNasosDlg dlg(this, Folder);
    // Passes the copy kept in this window, so the dialog shows what the graphs were drawn from.
    dlg.ShowTest(Test(Current - 1));
    ExecModal(dlg);
}

void TCharacterDlg::BtnNewClick()
{
    // A test saved in this dialog joins the archive tree through NewFileSaved but not the graphs;
    // to draw it, it has to be selected.
    TDataNasosDlg dlg(this, Folder);
    ExecModal(dlg);
}

bool TCharacterDlg::NewFileSaved(const QString &fileName)
{
    auto *unit = dynamic_cast<TPathDBLevel *>(Agregat);
    if (!unit)
        return false;
    const QString path = Folder + u'/' + fileName;
    // Saving the same test again reads its level again: one level per file.
    if (auto *existing = dynamic_cast<TKpdDBLevel *>(unit->FindChild(UpperPath(path), 4)))
        return existing->Reload();
    // The pointer owns the level until AdoptChild takes it over, so an early return leaks nothing.
    std::unique_ptr<TDBLevel> level;
    try {
        // The constructor reads the file and throws when it finds no test in it; that is a normal
        // refusal here, logged and answered with false.
        level = std::make_unique<TKpdDBLevel>(unit, path);
    } catch (const EFailOpenFile &e) {
        ProgramLog().warn("pump test {}: no level ({})", path.toStdString(), e.Message.toStdString());
        return false;
    }
    return AdoptChild(unit, std::move(level), path) != nullptr;
}

void TCharacterDlg::BuildReport(TPageReport &report, const QRectF &placement, const QString &caption) const
{
    // Cleared first because the same report can be built more than once, and the drawings would
    // otherwise pile up.
    report.Clear();
    report.Title = QString::fromUtf8("Рабочие характеристики насоса");
    report.DocName = QStringLiteral("pump");
    report.Place(0, placement, PageDrawing(caption));
}

TPageDrawing TCharacterDlg::PageDrawing(const QString &caption) const
{
    // Data, legend and caption are copied into the returned function, so it can be run later and
    // repeatedly without reaching back into the window.
    const TPumpGraphData head = GraphData(TPumpGraphKind::Head), eta = GraphData(TPumpGraphKind::Efficiency);
    std::vector<std::pair<QColor, QString>> legend;
    for (int k = 0; k < Count(); ++k) {
        const TKpdTestEntry &t = Test(k);
        legend.emplace_back(SlotColor(k), (t.UnitName + QStringLiteral("   ") + t.FileName + QStringLiteral("   ") + t.Date + QStringLiteral("   ") + t.Time + QStringLiteral("   ") + t.Note).left(255));
    }
    return [head, eta, legend, caption](QPainter &p, const QRectF &box, double) {
        // The window's graphs at a screen-like logical width, scaled onto the box.
        const double logicalW = 760;
        // One factor serves both directions, so nothing is distorted: a box of 1520 by 2000 gives
        // scale 2 and a logical height of 1000.
        const double scale = box.width() / logicalW;
        const double logicalH = box.height() / scale;
        const QFont font = PumpGraphFont();
        const int lineH = QFontMetrics(font).height() + 2;
        const int legendH = lineH * int(legend.size() + (caption.isEmpty() ? 0 : 1)) + 4;
        // Both graphs share what the legend leaves. With a height of 1000, a line height of 16,
        // two tests and no caption, the legend takes 36 and each graph (1000 - 36 - 6) / 2 = 479.
        // The minimum of 60 keeps the height positive when the legend is long.
        const int graphH = std::max(60, int((logicalH - legendH - 6) / 2));
        p.save();
        p.translate(box.topLeft());
        p.scale(scale, scale);
        DrawPumpGraph(p, QSize(int(logicalW), graphH), head);
        // The shifts add up: 6 units lie between the graphs and 4 before the legend, the latter
        // already counted in legendH.
        p.translate(0, graphH + 6);
        DrawPumpGraph(p, QSize(int(logicalW), graphH), eta);
        p.translate(0, graphH + 4);
        p.setFont(font);
        int y = 0;
        if (!caption.isEmpty()) {
            p.setPen(QColor(0, 0, 128));
            p.drawText(QRect(0, y, int(logicalW), lineH), Qt::AlignLeft | Qt::AlignVCenter, caption);
            y += lineH;
        }
        for (const auto &[color, text] : legend) {
            p.fillRect(QRect(2, y + 3, 14, lineH - 6), color);
            p.setPen(Qt::black);
            p.drawText(QRect(22, y, int(logicalW) - 22, lineH), Qt::AlignLeft | Qt::AlignVCenter, text);
            y += lineH;
        }
        // Undoes shift, scale, font and pen, so the caller's painter is left as it came.
        p.restore();
    };
}

void TCharacterDlg::BtnPrintClick()
{
    if (!PrinterAvailable())
        return;
    TPageReport report;
    TPlacedPrintJob job;
    const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(4, 3);
    // A double, since a whole-number division would cut 1920 by 1080 down to 1 instead of 1.78.
    // The lower bound of 1 guards against dividing by zero.
    job.Aspect = double(std::max(1, screen.width())) / std::max(1, screen.height());
    job.Build = [this](TPageReport &r, const QRectF &placement, const QString &caption) { BuildReport(r, placement, caption); };
    // The drawing is made once, without a caption, and kept in the function; Build makes a new one
    // with the caption it is given.
    job.Thumbnail = [draw = PageDrawing(QString())](QPainter &p, const QRectF &box, const QRectF &) { draw(p, box, 1); };
    job.PreviewCaption = windowTitle();
    job.LogName = "TCharacterDlg::BtnPrintClick";
    RunPlacedPrint(this, report, job);
}

bool ShowPumpCharacteristicsWindow(TDBLevel *agregat, TKpdDBLevel *test)
{
    // The folder of the tests is the machine unit's own disk path, so a level without one cannot
    // open the window.
    auto *unit = dynamic_cast<TPathDBLevel *>(agregat);
    if (!unit)
        return false;
    try {
        TCharacterDlg dlg(qobject_cast<QWidget *>(agregat->GetOwnerForm()), agregat, unit->DiskPath());
        // The window opens even when the test is refused, so another one can be selected.
        if (test)
            dlg.AddTest(KpdEntryOfLevel(test));
        ExecModal(dlg);
        // Set when the entry dialog has saved a test; it tells the archive to refresh the tree
        // under the machine unit.
        return dlg.TreeChanged;
    } catch (...) {
        LogCaught("ShowPumpCharacteristics");
        return false;
    }
}

void InstallPumpWindows()
{
    // The hooks installed here look up ShowPumpCharacteristicsFor only when they are called, so it
    // may be set afterwards.
    InstallKpdLevel();
    ShowPumpCharacteristicsFor = ShowPumpCharacteristicsWindow;
}
