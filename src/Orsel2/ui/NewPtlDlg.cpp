/*
 * Lays out a balancing protocol with tick lists and stores it in the model's header. The chosen
 * scheme sets the row count of six lists, in which equal rows belong to one control point, and
 * State turns the ticks into the picture Redraw shows. Code that sets ticks itself raises filling_
 * first, because setCheckState fires the same signals as a user's click. SaveBtnClick checks the
 * date, lets StoreHeader fill the header, then has the model check and write it. SetViewMode needs
 * a loaded header and reuses the same widgets, with viewMode_ limiting what StoreHeader changes.
 */
#include "Orsel2/ui/NewPtlDlg.h"
#include "Orsel2/ui/BalansReportDlg.h"

#include "Orsel2/BalansData.h"
#include "core/Helpers.h"
#include "platform/DialogSeam.h"
#include "platform/DateTime.h"
#include "widgets/Help.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace balans;

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }
// Pads to two digits with a leading zero: 7 gives "07", 12 gives "12".
QString TwoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Shared by the height of a list and the size hint of its items, so the rows of the six lists stay
// level with each other.
constexpr int kRowHeight = 18;

// The minimum height holds 14 rows, the largest scheme (index 6 gives 2 * 6 + 2), because the
// vertical scroll bar is switched off. The ActionsContextMenu policy makes the actions that
// AddMenus attaches to the list its right-click menu.
QListWidget *CheckList(QWidget *parent, const char *name, int width)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setUniformItemSizes(true);
    l->setFixedWidth(width);
    l->setMinimumHeight(14 * kRowHeight + 6);
    l->setContextMenuPolicy(Qt::ActionsContextMenu);
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return l;
}

QListWidgetItem *CheckItem(const QString &text)
{
    auto *item = new QListWidgetItem(text);
    // Editing is left out of the flags, so a double click cannot change a caption. Setting a check
    // state is what makes the box appear.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setSizeHint(QSize(10, kRowHeight));
    return item;
}

// A row past the end counts as not ticked, so the caller need not compare list lengths. The row
// must not be negative: item() would give null.
bool Checked(const QListWidget *l, int row) { return row < l->count() && l->item(row)->checkState() == Qt::Checked; }
// A real change of state emits itemChanged. Callers that set many ticks raise filling_ first, or
// each tick would run the handlers and redraw the picture.
void SetChecked(QListWidget *l, int row, bool on)
{
    if (row < l->count())
        l->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// "точка", "точки", "точек" (and the same for planes) for a count.
QString CountWord(int n, const char *one, const char *few, const char *many)
{
    // 1 takes the first form, 2 to 4 the second, the rest the third: 3 gives "точки", 12 gives
    // "точек" and so does 0.
    return U(n == 1 ? one : (n >= 2 && n <= 4) ? few : many);
}

}  // namespace

TNewPtlDlg::TNewPtlDlg(TBalansData &model, QWidget *parent) : QDialog(parent), model_(model)
{
    setObjectName(QStringLiteral("NewPtlDlg"));
    setWindowTitle(U("Создание нового протокола"));
    EditNaim = new QLineEdit(this);
    EditNaim->setObjectName(QStringLiteral("EditNaim"));
    EditNaim->setMaxLength(25);
    EditPrim = new QLineEdit(this);
    EditPrim->setObjectName(QStringLiteral("EditPrim"));
    EditPrim->setMaxLength(45);
    EditDate = new QLineEdit(this);
    EditDate->setObjectName(QStringLiteral("EditDate"));
    // The mask keeps the separators in text(), so the result can be parsed directly with the
    // "dd.MM.yyyy" format in SaveBtnClick and StoreHeader.
    EditDate->setInputMask(QStringLiteral("99.99.9999;_"));
    EditDate->setToolTip(U("Дата создания протокола"));
    EditTime = new QLineEdit(this);
    EditTime->setObjectName(QStringLiteral("EditTime"));
    EditTime->setInputMask(QStringLiteral("99:99:99;_"));
    EditTime->setToolTip(U("Время создания протокола"));
    ComboBox = new QComboBox(this);
    ComboBox->setObjectName(QStringLiteral("ComboBox"));
    // The order of the entries is the scheme number stored in the header: entry i stands for 2 * i
    // + 2 points. The signal is connected further down, so filling the box does not yet call
    // SchemeChange.
    ComboBox->addItems({U("2 точки контроля/2 плоскости коррекции"), U("4 точки контроля/4 плоскости коррекции"),
                        U("6 точек контроля/6 плоскостей коррекции"), U("8 точек контроля/8 плоскостей коррекции"),
                        U("10 точек контроля/10 плоскостей коррекции"), U("12 точек контроля/12 плоскостей коррекции"),
                        U("14 точек контроля/14 плоскостей коррекции")});
    SchemeLabel = new QLabel(U("Схема агрегата"), this);
    SchemeLabel->setObjectName(QStringLiteral("SchemeLabel"));
    PtlImage = new QLabel(this);
    PtlImage->setObjectName(QStringLiteral("PtlImage"));
    PtlImage->setAlignment(Qt::AlignCenter);
    // Room for the picture at double size, the factor Redraw passes to SchemeImage, plus a margin
    // for the frame.
    PtlImage->setMinimumSize(2 * SchemePictureWidth + 8, 2 * SchemePictureHeight + 8);
    PtlImage->setFrameShape(QFrame::StyledPanel);

    PointPloskPanel = new QWidget(this);
    PointPloskPanel->setObjectName(QStringLiteral("PointPloskPanel"));
    PointList = CheckList(PointPloskPanel, "PointList", 110);
    PloskPList = CheckList(PointPloskPanel, "PloskPList", 130);
    PloskMList = CheckList(PointPloskPanel, "PloskMList", 130);
    VBox = CheckList(PointPloskPanel, "VBox", 34);
    PBox = CheckList(PointPloskPanel, "PBox", 34);
    OBox = CheckList(PointPloskPanel, "OBox", 34);
    auto *grid = new QGridLayout(PointPloskPanel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(U("Точки контроля"), PointPloskPanel), 0, 0);
    grid->addWidget(new QLabel(U("Плоскости коррекции (ротор/муфта)"), PointPloskPanel), 0, 1, 1, 2);
    // One letter over each direction's check column.
    for (int d = 0; d < 3; ++d) {
        static const char *const letters[] = {"В", "П", "О"};
        auto *letter = new QLabel(U(letters[d]), PointPloskPanel);
        letter->setObjectName(QStringLiteral("DirLabel%1").arg(d + 1));
        letter->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        grid->addWidget(letter, 0, 3 + d, Qt::AlignHCenter | Qt::AlignBottom);
    }
    grid->setHorizontalSpacing(2);
    grid->addWidget(PointList, 1, 0);
    grid->addWidget(PloskPList, 1, 1);
    grid->addWidget(PloskMList, 1, 2);
    grid->addWidget(VBox, 1, 3);
    grid->addWidget(PBox, 1, 4);
    grid->addWidget(OBox, 1, 5);

    GroupVid = new QGroupBox(U(" Вид балансировки "), this);
    GroupVid->setObjectName(QStringLiteral("GroupVid"));
    OwnBearings = new QRadioButton(U("Балансировка в собственных подшипниках"), GroupVid);
    BalancingMachine = new QRadioButton(U("Балансировка на зарезонансном балансировочном станке"), GroupVid);
    OwnBearings->setChecked(true);
    auto *vid = new QVBoxLayout(GroupVid);
    vid->addWidget(OwnBearings);
    vid->addWidget(BalancingMachine);

    SaveBtn = new QPushButton(U("Сохранить"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    SaveBtn->setDefault(true);
    CancelBtn = new QPushButton(U("&Отмена"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(U("&Помощь"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));

    auto *work = new QGridLayout;
    work->addWidget(new QLabel(U("Наименование протокола балансировки"), this), 0, 0);
    work->addWidget(new QLabel(U("Дата"), this), 0, 1);
    work->addWidget(new QLabel(U("Время"), this), 0, 2);
    work->addWidget(EditNaim, 1, 0);
    work->addWidget(EditDate, 1, 1);
    work->addWidget(EditTime, 1, 2);
    work->addWidget(new QLabel(U("Примечание"), this), 2, 0, 1, 3);
    work->addWidget(EditPrim, 3, 0, 1, 3);
    work->addWidget(ComboBox, 4, 0, 1, 3);
    work->addWidget(SchemeLabel, 5, 0, 1, 3);
    work->addWidget(PtlImage, 6, 0, 1, 3);
    work->addWidget(PointPloskPanel, 7, 0, 1, 3);
    work->addWidget(GroupVid, 8, 0, 1, 3);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(SaveBtn);
    buttons->addWidget(CancelBtn);
    auto *optionBtn = new QPushButton(U("Плоскости"), this);
    optionBtn->setObjectName(QStringLiteral("BtnOption"));
    buttons->addWidget(optionBtn);
    buttons->addStretch();
    buttons->addWidget(HelpBtn);
    // The rotor data of the reports: a protocol being viewed is written again at once, a new one
    // keeps them in the model until it is saved.
    connect(optionBtn, &QPushButton::clicked, this, [this] {
        // A protocol being viewed is written with the header as the model holds it. Text typed
        // into the unlocked fields but not saved yet stays out, as StoreHeader alone copies it.
        if (EditPlaneParams(this, std::max(0, ComboBox->currentIndex())) == mrOk && viewMode_ && model_.WriteProtokol() != 0)
            ShowMsgDlg(U("Не могу записать протокол балансировки: ") + model_.LastError, mtError, mbOK);
    });
    auto *main = new QHBoxLayout(this);
    main->addLayout(work, 1);
    main->addLayout(buttons);

    connect(SaveBtn, &QPushButton::clicked, this, &TNewPtlDlg::SaveBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(110); });
    connect(ComboBox, &QComboBox::currentIndexChanged, this, &TNewPtlDlg::SchemeChange);
    // Half of a rule that ties the balancing machine to the two-plane scheme: choosing the machine
    // brings the scheme back to 0, and SchemeChange returns to own bearings for any other scheme.
    // With scheme 3 shown, a click on the machine sets index 0, cuts the lists to 2 rows and
    // leaves the machine chosen.
    connect(BalancingMachine, &QRadioButton::toggled, this, [this](bool on) {
        if (on && ComboBox->currentIndex() != 0)
            ComboBox->setCurrentIndex(0);
    });
    connect(PointList, &QListWidget::itemChanged, this, &TNewPtlDlg::PointChanged);
    // Planes do not depend on the point's tick, so a change here needs no more than a new picture.
    for (QListWidget *l : {PloskPList, PloskMList})
        connect(l, &QListWidget::itemChanged, this, [this] { Redraw(); });
    // The list is captured with the connection because DirectionChanged needs it to find the row
    // of the item.
    for (QListWidget *box : {VBox, PBox, OBox})
        connect(box, &QListWidget::itemChanged, this, [this, box](QListWidgetItem *item) { DirectionChanged(box, item); });
    // Needs all six lists to exist, since the actions are attached to them.
    AddMenus();

    // Creation: the two-point scheme, today and now.
    SchemeChange(0);
    const QDateTime now = QDateTime::currentDateTime();
    EditDate->setText(now.date().toString(QStringLiteral("dd.MM.yyyy")));
    EditTime->setText(now.time().toString(QStringLiteral("hh:mm:ss")));
    for (QListWidget *l : {PointList, PloskPList, PloskMList})
        l->setCurrentRow(0);
    EditNaim->setFocus();
}

void TNewPtlDlg::AddMenus()
{
    // The action belongs to its list and goes with it. The handler takes a copy of the list
    // pointer and the on/off choice, as AddMenus has long returned when the user picks a command.
    auto add = [this](QListWidget *list, const QString &caption, std::function<void()> action) {
        auto *a = new QAction(caption, list);
        connect(a, &QAction::triggered, this, std::move(action));
        list->addAction(a);
        return a;
    };
    // Ticks or clears a whole list with the handlers held back, so a list of 14 rows gives one
    // redraw and not 14.
    auto all = [this](QListWidget *list, bool on) {
        filling_ = true;
        for (int i = 0; i < list->count(); ++i)
            SetChecked(list, i, on);
        // PointChanged is held back by filling_, so its rule is applied here by hand: points that
        // are cleared lose their directions too.
        if (list == PointList && !on)
            for (QListWidget *box : {VBox, PBox, OBox})
                for (int i = 0; i < box->count(); ++i)
                    SetChecked(box, i, false);
        filling_ = false;
        Redraw();
    };
    add(PointList, U("Отметить все точки "), [=, this] { all(PointList, true); });
    add(PointList, U("Очистить все точки"), [=, this] { all(PointList, false); });
    for (QListWidget *l : {PloskPList, PloskMList}) {
        add(l, U("Отметить все плоскости "), [=, this] { all(l, true); });
        add(l, U("Очистить все плоскости"), [=, this] { all(l, false); });
    }
    // The directions of the ticked points.
    auto directions = [this](std::initializer_list<QListWidget *> boxes, bool on) {
        // Held back for one redraw at the end. The rule of DirectionChanged is kept by the test on
        // PointList: a row whose point is not ticked is left alone.
        filling_ = true;
        for (QListWidget *box : boxes)
            for (int i = 0; i < box->count(); ++i)
                if (Checked(PointList, i))
                    SetChecked(box, i, on);
        filling_ = false;
        Redraw();
    };
    // Each direction list gets the whole menu, so a command works on the column it names and not
    // on the one that was clicked.
    for (QListWidget *box : {VBox, PBox, OBox}) {
        add(box, U("Отметить вертикальные составляющие"), [=, this] { directions({VBox}, true); });
        add(box, U("Отметить поперечные составляющие"), [=, this] { directions({PBox}, true); });
        add(box, U("Отметить осевые составляющие"), [=, this] { directions({OBox}, true); });
        auto *sep = new QAction(box);
        sep->setSeparator(true);
        box->addAction(sep);
        add(box, U("Очистить вертикальные составляющие"), [=, this] { directions({VBox}, false); });
        add(box, U("Очистить поперечные составляющие"), [=, this] { directions({PBox}, false); });
        add(box, U("Очистить осевые составляющие"), [=, this] { directions({OBox}, false); });
        add(box, U("Очистить все составляющие"), [=, this] { directions({VBox, PBox, OBox}, false); });
    }
}

void TNewPtlDlg::ResizeLists(int n)
{
    // Changes the length of the lists at their end, so the ticks in the rows that remain survive a
    // change of scheme. Rows that were cut off come back empty: going from 6 points to 2 and back
    // to 6 loses the ticks of points 3 to 6.
    filling_ = true;
    for (QListWidget *l : {PointList, PloskPList, PloskMList, VBox, PBox, OBox}) {
        // takeItem hands the item over to the caller, so it has to be deleted here.
        while (l->count() > n)
            delete l->takeItem(l->count() - 1);
        while (l->count() < n) {
            // Captions count from 1: with two rows present the next one is "Точка T03". The three
            // direction lists keep an empty caption and show just the box.
            const int i = l->count() + 1;
            QString text;
            if (l == PointList)
                text = U("Точка T") + TwoDigits(i);
            else if (l == PloskPList)
                text = U("Плоскость P") + TwoDigits(i);
            else if (l == PloskMList)
                text = U("Плоскость M") + TwoDigits(i);
            l->addItem(CheckItem(text));
        }
    }
    filling_ = false;
}

void TNewPtlDlg::SchemeChange(int index)
{
    // A combo box without a selection reports -1, for which there is no scheme.
    if (index < 0)
        return;
    if (index != 0)
        OwnBearings->setChecked(true);
    // Index 0 gives 2 rows, index 3 gives 8, index 6 gives 14.
    ResizeLists(2 * index + 2);
    Redraw();
}

TSchemeState TNewPtlDlg::State() const
{
    // Reads the widgets afresh on each call, so there is no second copy of the ticks to keep in
    // step. Entries past the last row keep the defaults of TSchemeState.
    TSchemeState s;
    s.Scheme = std::max(0, ComboBox->currentIndex());
    for (int i = 0; i < PointList->count() && i < MaxPoints; ++i) {
        s.PointUsed[std::size_t(i)] = Checked(PointList, i);
        s.Directions[std::size_t(i)] = {Checked(VBox, i), Checked(PBox, i), Checked(OBox, i)};
        // The two planes of a point lie side by side: row 2 (P03 and M03) fills flags 4 and 5.
        // StoreHeader and SetViewMode use the same order for the header's plane flags.
        s.Planes[std::size_t(2 * i)] = Checked(PloskPList, i);
        s.Planes[std::size_t(2 * i + 1)] = Checked(PloskMList, i);
    }
    return s;
}

void TNewPtlDlg::Redraw()
{
    // While a batch of ticks is being set the state is half finished; whoever raised filling_
    // calls Redraw after lowering it.
    if (filling_)
        return;
    PtlImage->setPixmap(QPixmap::fromImage(SchemeImage(State(), palette().color(QPalette::Button), 2)));
}

void TNewPtlDlg::PointChanged(QListWidgetItem *item)
{
    if (filling_)
        return;
    const int row = PointList->row(item);
    // A point taken out loses its directions as well. Ticking a point adds none: they are left to
    // the user.
    if (item->checkState() != Qt::Checked) {
        // Keeps DirectionChanged from running, and redrawing, for each of the three boxes cleared
        // here.
        filling_ = true;
        for (QListWidget *box : {VBox, PBox, OBox})
            SetChecked(box, row, false);
        filling_ = false;
    }
    Redraw();
}

void TNewPtlDlg::DirectionChanged(QListWidget *box, QListWidgetItem *item)
{
    if (filling_)
        return;
    const int row = box->row(item);
    // A direction of a point that takes no part is undone at once.
    if (item->checkState() == Qt::Checked && !Checked(PointList, row)) {
        filling_ = true;
        item->setCheckState(Qt::Unchecked);
        filling_ = false;
    }
    Redraw();
}

void TNewPtlDlg::SetEditsEnabled(bool on)
{
    for (QLineEdit *e : {EditNaim, EditPrim, EditDate, EditTime})
        e->setEnabled(on);
}

void TNewPtlDlg::SetViewMode()
{
    // Expects the dialog as the constructor left it and the model's header already read. The
    // scheme box and the lists are hidden but still filled, because State reads the picture from
    // them.
    viewMode_ = true;
    setWindowTitle(U("Просмотр протокола балансировки"));
    SaveBtn->setText(U("Исправить"));
    SetEditsEnabled(false);
    GroupVid->setEnabled(false);
    ComboBox->hide();
    PointPloskPanel->hide();
    const TBalansProtokolHeader &h = model_.Header;
    EditNaim->setText(h.Name.Text());
    EditPrim->setText(h.Note.Text());
    EditDate->setText(DateToStrShort(h.DateTime));
    EditTime->setText(TimeToStrLong(h.DateTime));
    // Limits a stored number to the seven entries of the box and, through it, the lists to 14
    // rows.
    const int scheme = std::clamp<int>(h.Scheme, 0, 6);
    ComboBox->setCurrentIndex(scheme);
    // Called directly because setCurrentIndex emits nothing when the scheme is the one already
    // set, as with scheme 0 after construction. If it did emit, the second call finds the lists at
    // their length.
    SchemeChange(scheme);
    // The flags are taken over as stored. With the handlers active, a stored direction of an
    // unused point would be undone at once.
    filling_ = true;
    for (int i = 0; i < PointList->count(); ++i) {
        SetChecked(PointList, i, h.PointUsed[std::size_t(i)] != 0);
        SetChecked(PloskPList, i, h.PlaneFlags[std::size_t(2 * i)] != 0);
        SetChecked(PloskMList, i, h.PlaneFlags[std::size_t(2 * i + 1)] != 0);
        SetChecked(VBox, i, h.DirFlags[std::size_t(i)][0] != 0);
        SetChecked(PBox, i, h.DirFlags[std::size_t(i)][1] != 0);
        SetChecked(OBox, i, h.DirFlags[std::size_t(i)][2] != 0);
    }
    // The machine is chosen next just for scheme 0: with another scheme its toggled handler would
    // set the box back to 0 and shorten the lists filled above.
    filling_ = false;
    (h.Kind == bkBalancingMachine && scheme == 0 ? BalancingMachine : OwnBearings)->setChecked(true);
    // The counts come from the header and tell how many points and planes are in use, which may be
    // fewer than the scheme offers.
    SchemeLabel->setText(U("Схема агрегата (") + QString::number(h.PointCount) + QLatin1Char(' ') +
                         CountWord(h.PointCount, "точка", "точки", "точек") + U(" контроля/") + QString::number(h.PlaneCount) + QLatin1Char(' ') +
                         CountWord(h.PlaneCount, "плоскость", "плоскости", "плоскостей") + U(" балансировки)"));
    Redraw();
    adjustSize();
}

void TNewPtlDlg::StoreHeader()
{
    TBalansProtokolHeader &h = model_.Header;
    // Relies on SaveBtnClick having found both texts valid; the parts are split and encoded again
    // without another test.
    const QDate date = QDate::fromString(EditDate->text(), QStringLiteral("dd.MM.yyyy"));
    const QTime time = QTime::fromString(EditTime->text(), QStringLiteral("hh:mm:ss"));
    const TDateTime when = ComposeDateTime(EncodeDate(date.year(), date.month(), date.day()), EncodeTime(time.hour(), time.minute(), time.second()));
    if (viewMode_) {
        // Only the name, the note, the date and the time are corrected here.
        h.Name.SetText(EditNaim->text());
        h.Note.SetText(EditPrim->text());
        h.DateTime = when;
        return;
    }
    // A new protocol starts from a cleared header and without a file name, so nothing of the
    // protocol that was open before is carried over. ChooseProtokol of the main window restores
    // that one if the dialog is cancelled.
    model_.ClearHeader();
    model_.ProtokolFile.clear();
    h.Name.SetText(EditNaim->text());
    h.Note.SetText(EditPrim->text());
    h.DateTime = when;
    h.Scheme = std::uint8_t(std::max(0, ComboBox->currentIndex()));
    int points = 0, planes = 0;
    for (int i = 0; i < PointList->count() && i < MaxPoints; ++i) {
        h.PointUsed[std::size_t(i)] = Checked(PointList, i);
        // A tick adds 1 and an empty box 0. With P01, M01 and P02 ticked over two points, planes
        // ends at 3.
        points += Checked(PointList, i);
        h.PlaneFlags[std::size_t(2 * i)] = Checked(PloskPList, i);
        h.PlaneFlags[std::size_t(2 * i + 1)] = Checked(PloskMList, i);
        planes += Checked(PloskPList, i) + Checked(PloskMList, i);
        h.DirFlags[std::size_t(i)] = {std::uint8_t(Checked(VBox, i)), std::uint8_t(Checked(PBox, i)), std::uint8_t(Checked(OBox, i))};
    }
    h.PointCount = points;
    h.PlaneCount = planes;
    h.Kind = BalancingMachine->isChecked() ? bkBalancingMachine : bkOwnBearings;
}

void TNewPtlDlg::SaveBtnClick()
{
    // The caption of the button is the state: "Исправить" means the fields are locked, and this
    // click just unlocks them. Caption and lock therefore have to change together, here, in
    // SetViewMode and after a save.
    if (SaveBtn->text() == U("Исправить")) {
        SaveBtn->setText(U("Сохранить"));
        SetEditsEnabled(true);
        EditNaim->setFocus();
        return;
    }
    // Refuses unfinished input and impossible dates such as 31.02 before the header is touched.
    if (!QDate::fromString(EditDate->text(), QStringLiteral("dd.MM.yyyy")).isValid() ||
        !QTime::fromString(EditTime->text(), QStringLiteral("hh:mm:ss")).isValid()) {
        ShowMsgDlg(U("Некорректная дата или время создания протокола"), mtError, mbOK);
        return;
    }
    // Needed in view mode, where a refused or failed save must leave the model with the header it
    // had. For a new protocol the next attempt clears and fills the header again.
    const TBalansProtokolHeader before = model_.Header;
    StoreHeader();
    QStringList unreadable;
    // The returned text is the reason for a refusal, empty when there is none. Files that could
    // not be read lead to a warning but do not stop the save.
    const QString refused = model_.CheckProtokol(model_.Header, &unreadable);
    if (!unreadable.isEmpty())
        ShowMsgDlg(U("Не удалось прочитать файлы протоколов: ") + unreadable.join(QStringLiteral(", ")) +
                       U(". Наименования в них не проверены."),
                   mtWarning, mbOK);
    if (!refused.isEmpty()) {
        ShowMsgDlg(refused, mtError, mbOK);
        if (viewMode_)
            model_.Header = before;
        return;
    }
    if (model_.WriteProtokol() != 0) {
        ShowMsgDlg(U("Протокол не сохранен: ") + model_.LastError, mtError, mbOK);
        if (viewMode_)
            model_.Header = before;
        return;
    }
    // Back to the locked state before the dialog closes.
    if (viewMode_) {
        SaveBtn->setText(U("Исправить"));
        SetEditsEnabled(false);
    }
    accept();
}
