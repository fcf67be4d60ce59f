/*
 * Builds the text of a harmonic request, such as "А(1.00Г):1", from lists and number fields, and
 * shows the same choice in words. Each change of a list or number runs ComposeText, which first
 * lets UpdateEnabled decide which fields apply and then joins the entries of the enabled ones. The
 * context menus reach the same widgets through numeric tags that SelectByTag maps back to rows.
 * List rows are the common index: the entry tables, the label texts and the number tables in
 * GetRequest are all read by row, so their orders must agree.
 */
#include "rules/GarmInputDlg.h"

#include "rules/RuleHelp.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The row is the function number that UpdateEnabled tests. An entry ending in "(" gets a closing
// bracket in ComposeText; "СКЗ:" at row 5 takes no numbers and brings its own colon.
const QStringList FuncItems = {QStringLiteral("А("),   QStringLiteral("Ч("),  QStringLiteral("Ф("),
                               QStringLiteral("М("),   QStringLiteral("МП("), QStringLiteral("СКЗ:"),
                               QStringLiteral("БГ("),  QStringLiteral("БГЛ("), QStringLiteral("БГП(")};
// Serves both as menu captions and as the label in words, row for row with FuncItems.
const QStringList FuncNames = {QStringLiteral("Амплитуда"), QStringLiteral("Частота"), QStringLiteral("Фаза"),
                               QStringLiteral("Мощность"), QStringLiteral("Мощность в полосе"), QStringLiteral("СКЗ"),
                               QStringLiteral("Боковые гармоники"), QStringLiteral("Боковая гармоника слева"),
                               QStringLiteral("Боковая гармоника справа")};
// The empty first entry means no kind is given. KindCaptions has no such entry, so its caption 0
// belongs to row 1.
const QStringList KindItems = {QString(), QStringLiteral("Г"), QStringLiteral("М"), QStringLiteral("С"),
                               QStringLiteral("Л"), QStringLiteral("Ш"), QStringLiteral("Э"), QStringLiteral("ПВ"),
                               QStringLiteral("ПК"), QStringLiteral("ПН"), QStringLiteral("ПС")};
const QStringList ShaftItems = {QString(), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
// SigTexts and the tips table in GetRequest follow this order.
const QStringList SigItems = {QString(), QStringLiteral("ВС"), QStringLiteral("СП"), QStringLiteral("СФ"),
                              QStringLiteral("СО"), QStringLiteral("КП")};
const QStringList UnitItems = {QString(), QStringLiteral("У"), QStringLiteral("С"), QStringLiteral("П")};
const QStringList PointItems = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};
// Starts with an empty entry that NaprCaptions lacks, so menu captions and rows differ by one here
// as well.
const QStringList NaprItems = {QString(), QStringLiteral("В"), QStringLiteral("П"), QStringLiteral("О")};

// The caption's index is the value it sets: caption 0 sets 0, and caption 10 sets 10.
const QStringList NumberCaptions = [] {
    QStringList l{QStringLiteral("0 Гц")};
    for (int i = 1; i <= 10; ++i)
        l << QStringLiteral("%1-ой гармоники").arg(i);
    return l;
}();
const QStringList KindCaptions = {QStringLiteral("Оборотная"), QStringLiteral("Масляная"), QStringLiteral("Скольжения"),
                                  QStringLiteral("Лопаточная"), QStringLiteral("Шестеренчатая/Зубчатая"),
                                  QStringLiteral("Электромагнитная"), QStringLiteral("Подшипника качения - внутренняя"),
                                  QStringLiteral("Подшипника качения - тел качения"),
                                  QStringLiteral("Подшипника качения - наружная"),
                                  QStringLiteral("Подшипника качения - сепаратора")};
// Includes the default shaft, so captions and rows match without a shift.
const QStringList ShaftCaptions = {QStringLiteral("Вала по умолчанию"), QStringLiteral("1-го вала"),
                                   QStringLiteral("2-го вала"), QStringLiteral("3-го вала")};
const QStringList SigCaptions = {QStringLiteral("Исходный сигнал"), QStringLiteral("Временной сигнал"),
                                 QStringLiteral("Спектр БПФ"), QStringLiteral("Спектр Фурье"),
                                 QStringLiteral("Спектр огибающей"), QStringLiteral("Кепстр")};
const QStringList UnitCaptions = {QStringLiteral("Исходный сигнал"), QStringLiteral("Ускорение"),
                                  QStringLiteral("Скорость"), QStringLiteral("Перемещение")};
const QStringList PointCaptions = {QStringLiteral("Точка 1"), QStringLiteral("Точка 2"), QStringLiteral("Точка 3"),
                                   QStringLiteral("Точка 4")};
const QStringList NaprCaptions = {QStringLiteral("Вертикально"), QStringLiteral("Поперечно"), QStringLiteral("Осевая")};

// Row 0 goes with the empty kind: without a kind the label reads the number as a frequency in Hz,
// otherwise as a multiple of the named one.
const QStringList Name1Texts = {QStringLiteral("Гц"), QStringLiteral("от оборотной"), QStringLiteral("от масляной"),
                                QStringLiteral("от f скольжения"), QStringLiteral("от лопаточной"),
                                QStringLiteral("от шестеренчатой/зубчатой"), QStringLiteral("от электромагнитной"),
                                QStringLiteral("от внутренней обоймы ПК"), QStringLiteral("от тел качения ПК"),
                                QStringLiteral("от наружной обоймы ПК"), QStringLiteral("от сепаратора ПК")};
const QStringList ValTexts = {QString(), QStringLiteral("1-го вала"), QStringLiteral("2-го вала"), QStringLiteral("3-го вала")};
const QStringList SigTexts = {QString(), QStringLiteral("Временной сигнал"), QStringLiteral("Спектр БПФ"),
                              QStringLiteral("Спектр Фурье"), QStringLiteral("Спектр огибающей"), QStringLiteral("Кепстр")};
const QStringList UnitTexts = {QString(), QStringLiteral("ускорение"), QStringLiteral("скорость"), QStringLiteral("перемещение")};
const QStringList NaprTexts = {QString(), QStringLiteral("в верт. направлении"), QStringLiteral("в попер. направлении"),
                               QStringLiteral("в осевом направлении")};

// An empty entry is shown as a blank so that the row can be seen and clicked. The blank does not
// reach the result, because ComposeText takes entries from the tables and not from the list.
QListWidget *MakeList(const QStringList &items, const char *name, QWidget *parent)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(QLatin1String(name));
    for (const QString &s : items)
        l->addItem(s.isEmpty() ? QStringLiteral(" ") : s);
    l->setMaximumWidth(70);
    return l;
}

// No current row counts as row 0, which keeps the value usable as a table index.
int Row(const QListWidget *l) { return l->currentRow() < 0 ? 0 : l->currentRow(); }
// A disabled list adds nothing to the text, whatever row it still holds.
QString Entry(const QListWidget *l, const QStringList &items) { return l->isEnabled() ? items.value(Row(l)) : QString(); }
// Two decimals with a point in any locale: 1 gives "1.00".
QString Number(double v) { return QString::number(v, 'f', 2).trimmed(); }

}  // namespace

TGarmInputDlg::TGarmInputDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Гармоники"));
    ListBoxFunc = MakeList(FuncItems, "ListBoxFunc", this);
    GarmNomEdit1 = new QDoubleSpinBox(this);
    GarmNomEdit2 = new QDoubleSpinBox(this);
    for (QDoubleSpinBox *e : {GarmNomEdit1, GarmNomEdit2}) {
        e->setDecimals(2);
        e->setRange(0, 99.99);  // up to 5 characters
    }
    GarmNomEdit1->setObjectName(QStringLiteral("GarmNomEdit1"));
    GarmNomEdit2->setObjectName(QStringLiteral("GarmNomEdit2"));
    ListBox1Name = MakeList(KindItems, "ListBox1Name", this);
    ListBox1Val = MakeList(ShaftItems, "ListBox1Val", this);
    ListBox2Name = MakeList(KindItems, "ListBox2Name", this);
    ListBox2Val = MakeList(ShaftItems, "ListBox2Val", this);
    ListBoxSig = MakeList(SigItems, "ListBoxSig", this);
    ListBoxEdIzm = MakeList(UnitItems, "ListBoxEdIzm", this);
    ListBoxPoint = MakeList(PointItems, "ListBoxPoint", this);
    NaprListBox = MakeList(NaprItems, "NaprListBox", this);
    for (QListWidget *l : {ListBoxFunc, ListBox1Name, ListBox2Name})
        l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EditResult = new QLineEdit(this);
    EditResult->setObjectName(QStringLiteral("EditResult"));
    // Addresses of the label members, so that the loop can create each one in place.
    for (QLabel **l : {&LabelFunc, &LabelGarm1, &LabelName1, &LabelVal1, &LabelGarm2, &LabelName2, &LabelVal2, &LabelSig,
                       &LabelEdIzm, &LabelPoint, &LabelNapr})
        *l = new QLabel(this);

    auto *grid = new QGridLayout;
    // The columns stand in the order in which the parts appear in the composed text.
    const QList<QWidget *> top = {ListBoxFunc, GarmNomEdit1, ListBox1Name, ListBox1Val, GarmNomEdit2, ListBox2Name,
                                  ListBox2Val, ListBoxSig, ListBoxEdIzm, ListBoxPoint, NaprListBox};
    for (int i = 0; i < top.size(); ++i)
        grid->addWidget(top[i], 0, i, Qt::AlignTop);
    auto *words = new QVBoxLayout;
    for (QLabel *l : {LabelFunc, LabelGarm1, LabelName1, LabelVal1, LabelGarm2, LabelName2, LabelVal2, LabelSig, LabelEdIzm,
                      LabelPoint, LabelNapr})
        words->addWidget(l);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    buttons->button(QDialogButtonBox::Help)->setText(QStringLiteral("Помощь"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { ShowRuleHelp(5); });
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(EditResult);
    layout->addLayout(words);
    layout->addWidget(buttons);

    // The first tags are 1000 apart and the longest caption list has 11 entries, so the ranges
    // cannot overlap. A new first tag or a longer list must be repeated in SelectByTag.
    AddPopup(ListBoxFunc, 1000, FuncNames);
    AddPopup(GarmNomEdit1, 2000, NumberCaptions);
    AddPopup(ListBox1Name, 3000, KindCaptions);
    AddPopup(ListBox1Val, 4000, ShaftCaptions);
    AddPopup(GarmNomEdit2, 5000, NumberCaptions);
    AddPopup(ListBox2Name, 6000, KindCaptions);
    AddPopup(ListBox2Val, 7000, ShaftCaptions);
    AddPopup(ListBoxSig, 8000, SigCaptions);
    AddPopup(ListBoxEdIzm, 9000, UnitCaptions);
    AddPopup(ListBoxPoint, 10000, PointCaptions);
    AddPopup(NaprListBox, 11000, NaprCaptions);

    // The start values are set under the guard and before the signals are connected, so the text
    // is composed once, at the end of the constructor.
    composing_ = true;
    GarmNomEdit1->setValue(0);
    // Row 1 is "Г". With the number at 0 the list is disabled, so this kind enters the text only
    // once a number above 0 is set.
    ListBox1Name->setCurrentRow(1);
    NaprListBox->setCurrentRow(0);
    ListBoxFunc->setCurrentRow(0);
    GarmNomEdit2->setValue(0);
    ListBox2Name->setCurrentRow(0);
    for (QListWidget *l : {ListBoxSig, ListBoxEdIzm, ListBoxPoint, ListBox1Val, ListBox2Val})
        l->setCurrentRow(0);
    composing_ = false;
    for (QListWidget *l : {ListBoxFunc, ListBox1Name, ListBox1Val, ListBox2Name, ListBox2Val, ListBoxSig, ListBoxEdIzm,
                           ListBoxPoint, NaprListBox})
        connect(l, &QListWidget::currentRowChanged, this, [this] { ComposeText(); });
    for (QDoubleSpinBox *e : {GarmNomEdit1, GarmNomEdit2})
        connect(e, &QDoubleSpinBox::valueChanged, this, [this] { ComposeText(); });
    // With the start values this gives "А(0.00):1".
    ComposeText();
}

// Gives the widget a context menu in which caption i carries the tag firstTag + i. The lambda
// copies the captions, since it runs long after this call has returned.
void TGarmInputDlg::AddPopup(QWidget *w, int firstTag, const QStringList &captions)
{
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this, [this, w, firstTag, captions](const QPoint &at) {
        QMenu menu(w);
        for (int i = 0; i < captions.size(); ++i) {
            QAction *a = menu.addAction(captions[i]);
            a->setData(firstTag + i);
        }
        // exec gives null when the menu is dismissed. The chosen action belongs to the local menu,
        // so its tag is read before the menu goes.
        if (QAction *chosen = menu.exec(w->mapToGlobal(at)))
            SelectByTag(chosen->data().toInt());
    });
}

// Finds the range that holds the tag and turns the tag into a row or a number. A tag outside every
// range changes nothing.
void TGarmInputDlg::SelectByTag(int tag)
{
    struct TRange {
        int first, last;
        std::function<void(int)> select;
    };
    // The base subtracted is the first tag where captions and rows match, and one less where the
    // list starts with an empty entry: 3000 - 2999 selects row 1, "Г", and 11002 - 10999 selects
    // row 3, "О". Each range ends at its first tag plus the number of captions minus one.
    const TRange ranges[] = {
        {1000, 1008, [this](int t) { ListBoxFunc->setCurrentRow(t - 1000); }},
        {2000, 2010, [this](int t) { GarmNomEdit1->setValue(t - 2000); }},
        {3000, 3009, [this](int t) { ListBox1Name->setCurrentRow(t - 2999); }},
        {4000, 4003, [this](int t) { ListBox1Val->setCurrentRow(t - 4000); }},
        {5000, 5010, [this](int t) { GarmNomEdit2->setValue(t - 5000); }},
        {6000, 6009, [this](int t) { ListBox2Name->setCurrentRow(t - 5999); }},
        {7000, 7003, [this](int t) { ListBox2Val->setCurrentRow(t - 7000); }},
        {8000, 8005, [this](int t) { ListBoxSig->setCurrentRow(t - 8000); }},
        {9000, 9003, [this](int t) { ListBoxEdIzm->setCurrentRow(t - 9000); }},
        {10000, 10003, [this](int t) { ListBoxPoint->setCurrentRow(t - 10000); }},
        {11000, 11002, [this](int t) { NaprListBox->setCurrentRow(t - 10999); }},
    };
    for (const TRange &r : ranges)
        if (tag >= r.first && tag <= r.last) {
            r.select(tag);
            // Choosing the row that is already current emits no signal, so the text is composed
            // here in any case. After a real change this second pass gives the same text.
            ComposeText();
        }
}

// Decides which fields apply, from the function down: function, then number, then kind and shaft.
// ComposeText calls it before it reads any enabled state.
void TGarmInputDlg::UpdateEnabled()
{
    const int f = Row(ListBoxFunc);
    // Row 5 takes no number. Rows 4, 6, 7 and 8 take two, and the remaining rows take one.
    const bool one = f != 5, two = f == 4 || f >= 6;
    GarmNomEdit1->setEnabled(one);
    GarmNomEdit2->setEnabled(two);
    // A number of 0 stands without kind or shaft, so both lists wait for a value above 0.
    const bool kinds1 = one && GarmNomEdit1->value() > 0, kinds2 = two && GarmNomEdit2->value() > 0;
    ListBox1Name->setEnabled(kinds1);
    ListBox1Val->setEnabled(kinds1);
    ListBox2Name->setEnabled(kinds2);
    ListBox2Val->setEnabled(kinds2);
    // A unit can be chosen only with an explicit signal; row 0 leaves the signal open.
    const bool typed = ListBoxSig->isEnabled() && Row(ListBoxSig) > 0;
    ListBoxEdIzm->setEnabled(typed);
    ListBoxPoint->setEnabled(true);
    NaprListBox->setEnabled(true);
}

// Rewrites the result and all labels from the current widgets, which also replaces anything typed
// into the result field by hand. For "МП(" with 1, "Г", shaft 1, then 2, "Г", signal "СП", unit
// "У", point 2 and "В" it gives "МП(1.00Г1,2.00Г):СПУ(2В)".
void TGarmInputDlg::ComposeText()
{
    if (composing_)
        return;
    // Change signals that arrive while this runs return at the test above, so composing cannot
    // nest.
    composing_ = true;
    UpdateEnabled();
    const int f = Row(ListBoxFunc);
    QString text = FuncItems[f];
    // Taken now, while the text still ends with the function entry; later the last character
    // belongs to a number or a list entry.
    const QString closing = text.endsWith(QLatin1Char('(')) ? QStringLiteral(")") : QString();
    if (GarmNomEdit1->isEnabled())
        text += Number(GarmNomEdit1->value()) + Entry(ListBox1Name, KindItems) + Entry(ListBox1Val, ShaftItems);
    if (GarmNomEdit2->isEnabled())
        text += QLatin1Char(',') + Number(GarmNomEdit2->value()) + Entry(ListBox2Name, KindItems) +
                Entry(ListBox2Val, ShaftItems);
    if (ListBoxSig->isEnabled()) {
        text += closing;
        // СКЗ: already ends with the colon that leads the signal.
        if (!text.endsWith(QLatin1Char(':')))
            text += QLatin1Char(':');
        text += Entry(ListBoxSig, SigItems) + Entry(ListBoxEdIzm, UnitItems);
    }
    // With a signal named, point and direction go in brackets, as in ":СП(1)"; without one they
    // follow the colon directly, as in ":1".
    const bool bracket = Row(ListBoxSig) > 0 && ListBoxEdIzm->isEnabled();
    if (bracket)
        text += QLatin1Char('(');
    text += Entry(ListBoxPoint, PointItems) + Entry(NaprListBox, NaprItems);
    if (bracket)
        text += QLatin1Char(')');
    EditResult->setText(text);

    // A field that does not apply clears its label, so no words from an earlier choice remain.
    auto show = [](QLabel *label, bool enabled, const QString &t) { label->setText(enabled ? t : QString()); };
    show(LabelFunc, true, FuncNames[f]);
    show(LabelGarm1, GarmNomEdit1->isEnabled(), Number(GarmNomEdit1->value()));
    show(LabelName1, ListBox1Name->isEnabled(), Name1Texts.value(Row(ListBox1Name)));
    show(LabelVal1, ListBox1Val->isEnabled(), ValTexts.value(Row(ListBox1Val)));
    QString name2 = Name1Texts.value(Row(ListBox2Name));
    // Rows 7 and 9 are the inner and outer race. They are shortened in the second label only; the
    // first keeps the full words.
    if (Row(ListBox2Name) == 7 || Row(ListBox2Name) == 9)
        name2.chop(3);  // without " ПК"
    show(LabelGarm2, GarmNomEdit2->isEnabled(), Number(GarmNomEdit2->value()));
    show(LabelName2, ListBox2Name->isEnabled(), name2);
    show(LabelVal2, ListBox2Val->isEnabled(), ValTexts.value(Row(ListBox2Val)));
    show(LabelSig, ListBoxSig->isEnabled(), SigTexts.value(Row(ListBoxSig)));
    show(LabelEdIzm, ListBoxEdIzm->isEnabled(), UnitTexts.value(Row(ListBoxEdIzm)));
    show(LabelPoint, true, QStringLiteral("в точке %1").arg(Row(ListBoxPoint) + 1));
    show(LabelNapr, true, NaprTexts.value(Row(NaprListBox)));
    composing_ = false;
}

// Returns the field as it stands, including changes typed by hand since the last composition.
QString TGarmInputDlg::Text() const { return EditResult->text(); }

// Fills the request from rows and values without asking whether a field is enabled, so a disabled
// list still delivers its row. Text typed by hand changes r.Text alone, not the other fields.
void TGarmInputDlg::GetRequest(TGarmRequest &r) const
{
    // Both tables are indexed by list row and need one number for each entry: six signals and four
    // units. The units run downwards, so row 1 gives 4 and row 3 gives 1.
    static const int tips[] = {0, 2, 4, 16, 32, 128};
    static const int units[] = {0, 4, 2, 1};
    r.Func = Row(ListBoxFunc);
    r.Garm1 = GarmNomEdit1->value();
    // The empty entry becomes -1 and "Г" becomes 0; Kind2 is counted in the same way.
    r.Kind1 = Row(ListBox1Name) - 1;
    r.Shaft1 = Row(ListBox1Val);
    r.Garm2 = GarmNomEdit2->value();
    r.Kind2 = Row(ListBox2Name) - 1;
    r.Shaft2 = Row(ListBox2Val);
    r.Tip = tips[Row(ListBoxSig)];
    r.EdIzm = units[Row(ListBoxEdIzm)];
    // Points count from 1 while rows count from 0, so the result is 1 to 4.
    r.Point = Row(ListBoxPoint) + 1;
    r.Napr = Row(NaprListBox);
    // The longest composed text has exactly 30 characters, for example
    // "БГП(99.99ПВ1,99.99ПВ1):СПУ(1В)", so the cut affects only text typed by hand.
    r.Text = Text().left(30);
}
