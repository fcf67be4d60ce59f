/*
 * Turns a choice of target type and units into a TPreobrParams and passes it to the views through
 * the ControlFormHost callbacks, each tested before use because it may be unset. ShowRequest fills
 * the lists from a request, BuildRequest reads them back into request_, and the three send buttons
 * go through BuildAndSend, so a cancelled dialog or a range error sends nothing. ControlForm
 * points at the one registered window and is cleared as soon as that window closes. The spectrum
 * amplitude dialog is separate and works straight on MainSettings and MainIni.
 */
#include "views/ControlForm.h"

#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "core/SignalTypes.h"
#include "signal/PreobrSettings.h"
#include "signal/PreobrTable.h"
#include "views/BandDialogs.h"
#include "views/ViewDialogs.h"
#include "widgets/WidgetSeam.h"
#include "core/IniSave.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <stdexcept>

TControlFormHost ControlFormHost;
TControlForm *ControlForm = nullptr;

namespace {

// An integer setting of MAIN.INI stored in a byte of the request; a value outside 0..255 is a
// range error that names the setting.
std::uint8_t ByteSetting(int v, const char *section, const char *key)
{
    if (v < 0 || v > 255)
        throw std::range_error(QStringLiteral("Ошибка проверки диапазона: [%1] %2 = %3")
                                   .arg(QLatin1String(section), QLatin1String(key))
                                   .arg(v)
                                   .toStdString());
    // Unchecked, the cast would wrap silently: 256 would become 0 and -1 would become 255.
    return std::uint8_t(v);
}

// Builds the request and hands it on; a range error is reported and nothing is applied.
template <typename F>
void BuildAndSend(TControlForm *form, F send)
{
    bool built = false;
    // The catch covers only the building; an exception thrown by send leaves this function. The
    // message is UTF-8 on both sides, toStdString and fromStdString, so its Cyrillic text
    // survives.
    try {
        built = form->BuildRequest();
    } catch (const std::range_error &e) {
        ShowMsgDlg(QString::fromStdString(e.what()), mtError, mbOK);
        return;
    }
    if (built)
        send();
}

}  // namespace

void TValueListBox::AddItem(const QString &text, int value)
{
    auto *item = new QListWidgetItem(text, this);
    item->setData(Qt::UserRole, value);
}

int TValueListBox::SelectedValue() const
{
    const QListWidgetItem *item = currentItem();
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void TValueListBox::SelectValue(int value)
{
    // With duplicate values the first match wins; the fallback below keeps a non-empty list from
    // having no selection.
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(Qt::UserRole).toInt() == value) {
            setCurrentRow(i);
            return;
        }
    if (count() > 0)
        setCurrentRow(0);
}

QList<int> TValueListBox::Values() const
{
    QList<int> v;
    for (int i = 0; i < count(); ++i)
        v << item(i)->data(Qt::UserRole).toInt();
    return v;
}

TControlForm::TControlForm(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    setObjectName(QStringLiteral("ControlForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadResText(1101));
    Label1 = new QLabel(LoadResText(1103), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(LoadResText(1104), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    TipListBox = new TValueListBox(this);
    TipListBox->setObjectName(QStringLiteral("TipListBox"));
    EdIzmListBox = new TValueListBox(this);
    EdIzmListBox->setObjectName(QStringLiteral("EdIzmListBox"));
    auto button = [this](const char *name, int hint, const QString &glyph) {
        auto *b = new QPushButton(glyph, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(LoadResText(hint));
        b->setAccessibleName(LoadResText(hint));
        return b;
    };
    BitBtnApply = button("BitBtnApply", 1105, QStringLiteral("✓"));
    BitBtnAll = button("BitBtnAll", 1106, QStringLiteral("✓✓"));
    BitBtnNew = button("BitBtnNew", 1107, QStringLiteral("+"));
    BitBtnCancel = button("BitBtnCancel", 1108, QStringLiteral("↺"));
    BitBtnApply->setDefault(true);
    auto *lists = new QHBoxLayout;
    auto *l1 = new QVBoxLayout;
    l1->addWidget(Label1);
    l1->addWidget(TipListBox);
    auto *l2 = new QVBoxLayout;
    l2->addWidget(Label2);
    l2->addWidget(EdIzmListBox);
    lists->addLayout(l1);
    lists->addLayout(l2);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {BitBtnApply, BitBtnAll, BitBtnNew, BitBtnCancel})
        buttons->addWidget(b);
    auto *top = new QVBoxLayout(this);
    top->addLayout(lists);
    top->addLayout(buttons);
    connect(BitBtnApply, &QPushButton::clicked, this, &TControlForm::BitBtnApplyClick);
    connect(BitBtnAll, &QPushButton::clicked, this, &TControlForm::BitBtnAllClick);
    connect(BitBtnNew, &QPushButton::clicked, this, &TControlForm::BitBtnNewClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &TControlForm::BitBtnCancelClick);
    // Start disabled and empty. This must follow the creation of the buttons and lists, since
    // SetSignal dereferences them.
    SetSignal(false, nullptr);
}

// Covers destruction without a close event, such as deletion by the parent. The comparison matters
// because closing defers the deletion: a new window may already be registered when the old one is
// destroyed.
TControlForm::~TControlForm()
{
    if (ControlForm == this)
        ControlForm = nullptr;
}

void TControlForm::closeEvent(QCloseEvent *event)
{
    // WA_DeleteOnClose deletes the object only later, from the event loop. Clearing the pointer
    // now makes ShowWindow create a fresh window in the meantime and makes RefreshControlForm
    // leave the closing one alone.
    if (ControlForm == this)
        ControlForm = nullptr;
    TipListBox->clear();
    EdIzmListBox->clear();
    event->accept();
}

// A plain QWidget lacks the default and cancel key handling of QDialog, so Enter and Escape are
// mapped here. Both keys are consumed even while their button is disabled; other keys go on to the
// base class.
void TControlForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (BitBtnApply->isEnabled())
            BitBtnApplyClick();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (BitBtnCancel->isEnabled())
            BitBtnCancelClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

// dataLevel alone decides the state. With a level the lists are enabled but left as they are;
// ShowRequest has to fill them afterwards.
void TControlForm::SetSignal(bool, TDBLevel *dataLevel)
{
    const bool on = dataLevel != nullptr;
    for (QWidget *w : std::initializer_list<QWidget *>{BitBtnApply, BitBtnCancel, BitBtnAll, BitBtnNew, TipListBox, EdIzmListBox})
        w->setEnabled(on);
    if (!on) {
        TipListBox->clear();
        EdIzmListBox->clear();
    }
}

void TControlForm::ShowRequest(const TPreobrParams &request, bool apply)
{
    request_ = request;
    if (apply && ControlFormHost.ApplyToActiveChild)
        ControlFormHost.ApplyToActiveChild(request_);
    TipListBox->clear();
    // Rows are filtered by the source type, not by the current target, so the choices do not
    // narrow as the user moves between them. If the requested target is not among the rows,
    // SelectValue falls back to the first one, and a later BuildRequest takes that.
    for (const TSignalTypeRow &row : SignalTypeTable())
        if (TypesConvertible(request_.SourceType, row.Code))
            TipListBox->AddItem(row.Name, row.Code);
    TipListBox->SelectValue(request_.TargetType);
    EdIzmListBox->clear();
    for (const TUnitsRow &row : UnitsTable())
        if (UnitsConvertible(request_.SourceUnits, row.Code))
            EdIzmListBox->AddItem(row.Name, row.Code);
    EdIzmListBox->SelectValue(request_.TargetUnits);
}

// Starts from a fresh TPreobrParams, adds the parameters its target type needs and stores the
// result in request_ for the send callbacks. A range_error leaves before that assignment, so
// request_ then keeps its old value. For types with no branch below, only Kind, the target type
// and the units are set.
bool TControlForm::BuildRequest()
{
    // Needed for the envelope branch: when the previous request already targeted stOgib, choosing
    // stOgibSpectr skips both the stored settings and the dialog.
    const std::int32_t previousType = request_.TargetType;
    TPreobrParams r;
    r.Kind = 1;
    r.TargetType = TipListBox->SelectedValue();
    r.TargetUnits = EdIzmListBox->SelectedValue();
    bool result = true;
    if (r.TargetType == stPartSpectr) {
        const TPreobrSettings s = MainIni ? ReadPreobrSettings(*MainIni) : TPreobrSettings();
        double t0 = 0, t1 = 0;
        // Without the callback both times stay 0. The min and max below sort the range: 5 and 2
        // give begin 2 and end 5.
        if (ControlFormHost.GetActiveTimeRange)
            ControlFormHost.GetActiveTimeRange(t0, t1);
        TInputFreqDlg dlg(this);
        dlg.BeginTimeEdit->setValue(std::min(t0, t1));
        dlg.EndTimeEdit->setValue(std::max(t0, t1));
        dlg.BeginFreqEdit->setValue(s.BeginFreq);
        dlg.EndFreqEdit->setValue(s.EndFreq);
        dlg.StepFreqEdit->setValue(s.StepFreq);
        if (ExecModal(dlg) != QDialog::Accepted) {
            result = false;
        } else {
            r.BeginTime = dlg.BeginTimeEdit->value();
            r.EndTime = dlg.EndTimeEdit->value();
            r.BeginFreq = dlg.BeginFreqEdit->value();
            r.EndFreq = dlg.EndFreqEdit->value();
            r.StepFreq = dlg.StepFreqEdit->value();
            if (MainIni) {
                TIniBatch batch(*MainIni);
                // Commit runs only if the write succeeded, and ReportIniSave receives the combined
                // outcome. A failed save does not change result: the request is still built with
                // the entered values.
                ReportIniSave(*MainIni, WritePreobrPartSpectrum(*MainIni, r.BeginFreq, r.EndFreq, r.StepFreq) && batch.Commit());
            }
        }
    } else if (r.TargetType == stOgibSpectr && previousType != stOgib) {
        const TPreobrSettings s = MainIni ? ReadPreobrSettings(*MainIni) : TPreobrSettings();
        // Polosa is checked here as stored, before the dialog opens, and again afterwards, because
        // the dialog may return a different number.
        int polosa = ByteSetting(s.Polosa, "Preobr", "Polosa");
        double lo = s.MinFreq, hi = s.MaxFreq;
        r.Sposob = ByteSetting(s.Sposob, "Preobr", "Sposob");
        r.Usredn = s.Usredn;
        r.MaxOgibFreq = s.MaxOgibFreq;
        // The envelope parameters dialog belongs to the bearing diagnostics; without it the
        // stored parameters are used as they are.
        if (DialogRegistered(QStringLiteral("OgibDlg"))) {
            // The lower frequency goes in as a whole number, so 12.6 is passed as 13. The answers
            // come back under other field names than the inputs.
            TDialogRequest q{QStringLiteral("OgibDlg"),
                             {{QStringLiteral("chbAuto"), false}, {QStringLiteral("chbAutoVisible"), false},
                              {QStringLiteral("Polosa"), polosa}, {QStringLiteral("MinFreq"), int(std::lround(lo))}}};
            if (RunDialog(q) != mrOk) {
                result = false;
            } else {
                polosa = q.Fields.value(QStringLiteral("cbPolosa"), polosa).toInt();
                ParseDouble(q.Fields.value(QStringLiteral("cbMinFrec")).toString(), lo);
                ParseDouble(q.Fields.value(QStringLiteral("eMaxFrec")).toString(), hi);
                if (MainIni) {
                    TIniBatch batch(*MainIni);
                    ReportIniSave(*MainIni, WritePreobrOgib(*MainIni, polosa, lo, hi) && batch.Commit());
                }
            }
        }
        r.Polosa = ByteSetting(polosa, "Preobr", "Polosa");
        r.MinFreq = lo;
        r.MaxFreq = hi;
    } else if (r.TargetType == stPowBand) {
        const TPowBandSettings s = MainIni ? ReadPowBandSettings(*MainIni) : TPowBandSettings();
        r.Polosa = ByteSetting(s.Polosa, "PowBand", "Polosa");
        r.PowType = ByteSetting(s.PowType, "PowBand", "PowType");
        r.CountFreq = ByteSetting(s.CountFreq, "PowBand", "CountFreq");
        for (int n = 0; n < kPowBandUserBands; ++n)
            r.Bands[n] = {double(s.Bands[n][0]), double(s.Bands[n][1])};
        TPowerBandDlg dlg(this);
        dlg.Init(r, ControlFormHost.ActiveLevel ? ControlFormHost.ActiveLevel() : nullptr, 0, 1);
        // Accepting replaces r as a whole, so Kind, type and units also come from the dialog,
        // which received them through Init.
        if (ExecModal(dlg) == QDialog::Accepted)
            r = dlg.Request();
        else
            result = false;
    }
    request_ = r;
    return result;
}

void TControlForm::BitBtnApplyClick()
{
    BuildAndSend(this, [this] {
        if (ControlFormHost.ApplyToActiveChild)
            ControlFormHost.ApplyToActiveChild(request_);
    });
}

void TControlForm::BitBtnAllClick()
{
    BuildAndSend(this, [this] {
        if (ControlFormHost.ApplyToAllChildren)
            ControlFormHost.ApplyToAllChildren(request_);
    });
}

void TControlForm::BitBtnNewClick()
{
    BuildAndSend(this, [this] {
        if (ControlFormHost.OpenChildWithRequest)
            ControlFormHost.OpenChildWithRequest(request_);
    });
}

// Undoes an unsent choice: the active view's own request is fetched again and shown with apply
// off, so nothing is sent to the view. If there is no request to fetch, the lists keep the user's
// choice.
void TControlForm::BitBtnCancelClick()
{
    TPreobrParams r;
    if (ControlFormHost.GetActiveChildRequest && ControlFormHost.GetActiveChildRequest(r))
        ShowRequest(r, false);
}

TControlForm *TControlForm::ShowWindow(QWidget *owner)
{
    if (!ControlForm)
        ControlForm = new TControlForm(owner);
    ControlForm->show();
    ControlForm->raise();
    return ControlForm;
}

void RefreshControlForm(bool hasSignal, TDBLevel *dataLevel, const TPreobrParams &request)
{
    if (!ControlForm)
        return;
    // SetSignal enables the lists before ShowRequest fills them. The request is shown with apply
    // off, because a view reporting its state must not have its own request sent back to it.
    ControlForm->SetSignal(hasSignal, dataLevel);
    if (dataLevel)
        ControlForm->ShowRequest(request, false);
}

// ---------------------------------------------------------------- spectrum amplitudes

TFormSpectrMode::TFormSpectrMode(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSpectrMode"));
    setWindowTitle(LoadResText(9154));
    // Builds the group of one quantity. Button ids 0 to 2 are the mode values themselves, which
    // lets OKBtnClick store checkedId directly; texts 9151 to 9153 belong to them in that order. A
    // stored mode outside the range is clamped: 7 selects id 2 and -1 selects id 0.
    auto make = [this](QGroupBox *&box, QButtonGroup *&group, const char *name, int units, int selected) {
        box = new QGroupBox(GetEdIzmName(units), this);
        box->setObjectName(QString::fromLatin1(name));
        group = new QButtonGroup(box);
        auto *l = new QVBoxLayout(box);
        for (int i = 0; i < 3; ++i) {
            auto *b = new QRadioButton(LoadResText(9151 + i), box);
            group->addButton(b, i);
            l->addWidget(b);
        }
        if (QAbstractButton *b = group->button(std::clamp(selected, 0, 2)))
            b->setChecked(true);
    };
    make(RadioGroupS, GroupS, "RadioGroupS", euDisplacement, MainSettings.SpectrViewModeS);
    make(RadioGroupV, GroupV, "RadioGroupV", euVelocity, MainSettings.SpectrViewMode);
    make(RadioGroupA, GroupA, "RadioGroupA", euAcceleration, MainSettings.SpectrViewModeA);
    OKBtn = new QPushButton(LoadResText(90), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(LoadResText(91), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto *groups = new QHBoxLayout;
    groups->addWidget(RadioGroupS);
    groups->addWidget(RadioGroupV);
    groups->addWidget(RadioGroupA);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *top = new QVBoxLayout(this);
    top->addLayout(groups);
    top->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        OKBtnClick();
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormSpectrMode::OKBtnClick()
{
    // checkedId is -1 when no button is checked, and max turns that into mode 0. The modes change
    // in memory before the save, so they hold for this session even without MainIni or after a
    // failed write.
    MainSettings.SpectrViewMode = std::max(0, GroupV->checkedId());
    MainSettings.SpectrViewModeA = std::max(0, GroupA->checkedId());
    MainSettings.SpectrViewModeS = std::max(0, GroupS->checkedId());
    if (!MainIni)
        return;
    TIniBatch batch(*MainIni);
    // The chain stops at the first failed write and then skips Commit.
    ReportIniSave(*MainIni, MainIni->WriteInteger(QStringLiteral("View"), QStringLiteral("SpectrViewMode"), MainSettings.SpectrViewMode) &&
                                MainIni->WriteInteger(QStringLiteral("View"), QStringLiteral("SpectrViewModeA"), MainSettings.SpectrViewModeA) &&
                                MainIni->WriteInteger(QStringLiteral("View"), QStringLiteral("SpectrViewModeS"), MainSettings.SpectrViewModeS) &&
                                batch.Commit());
}
