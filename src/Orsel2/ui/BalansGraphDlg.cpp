/*
 * Lets the user adjust correction weights by hand and see the predicted vibration at once. The
 * mass panels are the input: a change in one raises Raschet, and ChangeRaschet copies all panels
 * into the live calculation, recomputes and refreshes the bars and colour maps. Because the
 * calculation is edited in place, saved_ holds the opening corrections for reset and cancel.
 * Panels are packed without gaps, so the j-th mass panel belongs to the j-th flagged plane, while
 * vibrPoints_ leads from a bar panel back to its point number.
 */
#include "Orsel2/ui/BalansGraphDlg.h"

#include "Orsel2/BalansCalc.h"
#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/ui/MassIndicator.h"
#include "Orsel2/ui/PlanePanels.h"
#include "core/Helpers.h"
#include "platform/DialogSeam.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"
#include "core/IniSave.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

namespace {
QString U(const char *s) { return QString::fromUtf8(s); }
constexpr int kGap = 4;
constexpr int kButtonPanel = 110;

QPushButton *Button(QWidget *parent, const char *text, const char *hint)
{
    auto *b = new QPushButton(U(text), parent);
    b->setToolTip(U(hint));
    b->setStatusTip(U(hint));
    return b;
}

// A horizontal row of panels in a scroll box.
QScrollArea *PanelRow(QWidget *parent, int count, std::vector<QWidget *> &made, const std::function<QWidget *(QWidget *)> &make)
{
    // Panels are placed by hand, panel i at x = kGap + i * (PanelWidth + kGap), and appended to
    // made from left to right, which the callers' indexing relies on. The inner widget needs its
    // fixed size because the area does not resize it, and the minimum height leaves room for the
    // horizontal scroll bar so that it does not cover the panels.
    auto *area = new QScrollArea(parent);
    auto *inner = new QWidget(area);
    for (int i = 0; i < count; ++i) {
        QWidget *w = make(inner);
        w->move(kGap + i * (TGistMass::PanelWidth + kGap), kGap);
        made.push_back(w);
    }
    inner->setFixedSize(kGap + count * (TGistMass::PanelWidth + kGap), TGistMass::PanelHeight + 2 * kGap);
    area->setWidget(inner);
    area->setWidgetResizable(false);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setMinimumHeight(TGistMass::PanelHeight + 2 * kGap + area->horizontalScrollBar()->sizeHint().height() + 2 * area->frameWidth());
    return area;
}

// The index comes with the calculation's data and is used to address VibrationNorms, so it is
// clamped to the table first.
int NormIndex(const TBalansRaschet &r) { return std::clamp<int>(r.NormIndex, 0, balans::MaxIndexNorm); }
}  // namespace

TGraphAnalDlg::TGraphAnalDlg(TBalansData &model, QWidget *parent) : QDialog(parent), m_(model)
{
    setWindowTitle(U("Графо-аналитический расчет"));
    TBalansRaschet &r = m_.Raschet;
    strategy_ = ::StrategyPoints(m_);
    // Has to come before the layouts below, which take the two scroll areas it creates.
    CreateIndicators();

    auto *buttons = new QWidget(this);
    buttons->setFixedWidth(kButtonPanel);
    auto *bl = new QVBoxLayout(buttons);
    okBtn_ = Button(buttons, "OK", "Установить подобранные груза|");
    cancelBtn_ = Button(buttons, "&Отмена", "Отменить подбор грузов|");
    undoBtn_ = Button(buttons, "&Сброс", "Вернутся к расчитанным грузам|");
    normBtn_ = Button(buttons, "&Нормы", "Нормы на вибрацию|");
    auto *helpBtn = Button(buttons, "&Помощь", "");
    connect(helpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(104); });
    okBtn_->setDefault(true);
    for (QPushButton *b : {okBtn_, cancelBtn_, undoBtn_, normBtn_, helpBtn})
        bl->addWidget(b);
    bl->addStretch(1);
    connect(okBtn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelBtn_, &QPushButton::clicked, this, &TGraphAnalDlg::CancelBtnClick);
    connect(undoBtn_, &QPushButton::clicked, this, &TGraphAnalDlg::UndoBtnClick);
    connect(normBtn_, &QPushButton::clicked, this, &TGraphAnalDlg::NormBtnClick);

    auto *rows = new QVBoxLayout;
    rows->addWidget(scrollMass_);
    rows->addWidget(scrollVibr_);
    auto *top = new QHBoxLayout(this);
    top->addLayout(rows, 1);
    top->addWidget(buttons);

    menu_ = new QMenu(this);
    autoHelpItem_ = menu_->addAction(U("Автоматическая подсказка"));
    autoHelpItem_->setCheckable(true);
    autoHelpItem_->setChecked(true);
    menu_->addAction(U("Стратегия балансировки"));
    menu_->addSeparator();
    closeItem_ = menu_->addAction(U("&Закрыть"));
    // Qt flips a checkable item before it emits triggered. The handler flips it back, so
    // AutoHelpItemClick sees the state before the click and sets the new one itself. With the hint
    // on: checked, unchecked by Qt, checked here, read as on, then unchecked for good.
    connect(autoHelpItem_, &QAction::triggered, this, [this] {
        // The check mark is toggled here, after the item's own state has been read.
        autoHelpItem_->setChecked(!autoHelpItem_->isChecked());
        AutoHelpItemClick();
    });
    connect(closeItem_, &QAction::triggered, this, &TGraphAnalDlg::CloseItemClick);

    ApplyNorm();
    // The opening width fits at most six bar panels and at least one; further ones are reached by
    // scrolling.
    const int shown = std::min<int>(int(vibrPanels_.size()), 6);
    const int rowWidth = kGap + std::max(shown, 1) * (TGistMass::PanelWidth + kGap) + 2 * scrollVibr_->frameWidth();
    resize(rowWidth + kButtonPanel + 15 + 2 * top->contentsMargins().left(), sizeHint().height());

    // The planes in the order of the calculation's flags.
    std::size_t j = 0;
    // Odd positions are P planes and even ones M planes, numbered in pairs: position 3 is P 2 and
    // position 4 is M 2. The counter j moves only on flagged positions, which keeps it in step
    // with the panels, strategy_ and Corrections.
    for (int pos = 1; pos <= balans::PlaneFlagCount && j < massPanels_.size(); ++pos) {
        if (!r.PlaneFlags[std::size_t(pos - 1)])
            continue;
        TGistMass *p = massPanels_[j];
        p->SetPlaneCaption(pos % 2 ? QChar(u'P') : QChar(u'M'), pos % 2 ? (pos + 1) / 2 : pos / 2);
        p->SetStrategyPoint(strategy_[j]);
        connect(p, &TGistMass::Raschet, this, &TGraphAnalDlg::ChangeRaschet);
        ++j;
    }
    for (std::size_t i = 0; i < vibrPanels_.size(); ++i)
        vibrPanels_[i]->SetPointCaption(vibrPoints_[i]);
    // Must be taken before ChangeRaschet runs, since that writes the panels' values over the
    // corrections, and angles reach the panels in whole degrees (47.6 as 48).
    saved_ = r.Corrections;
    LoadCorrections(saved_);
    ChangeRaschet();
}

// A point gets a bar panel when at least one of its three directions is flagged. The number of
// mass panels is capped at MaxPlanes because they index arrays of that size.
void TGraphAnalDlg::CreateIndicators()
{
    const TBalansRaschet &r = m_.Raschet;
    for (int pt = 1; pt <= balans::MaxPoints; ++pt) {
        const auto &d = r.DirFlags[std::size_t(pt - 1)];
        if (d[0] || d[1] || d[2])
            vibrPoints_.push_back(pt);
    }
    int planes = 0;
    for (auto f : r.PlaneFlags)
        planes += f ? 1 : 0;
    planes = std::min(planes, balans::MaxPlanes);
    std::vector<QWidget *> made;
    scrollMass_ = PanelRow(this, planes, made, [](QWidget *p) { return new TGistMass(p); });
    for (QWidget *w : made)
        massPanels_.push_back(static_cast<TGistMass *>(w));
    made.clear();
    scrollVibr_ = PanelRow(this, int(vibrPoints_.size()), made, [](QWidget *p) { return new TGistVibr(p); });
    for (QWidget *w : made)
        vibrPanels_.push_back(static_cast<TGistVibr *>(w));
}

// The events are off while the values go in, and the angle handlers run only after all panels are
// filled. A recalculation raised by the last loop thus reads a complete set, not a mix of old and
// new weights.
void TGraphAnalDlg::LoadCorrections(const std::array<TPolarVector, balans::MaxPlanes> &c)
{
    for (TGistMass *p : massPanels_)
        p->DetachEvents();
    for (std::size_t j = 0; j < massPanels_.size(); ++j) {
        massPanels_[j]->SetMass(c[j].Amp.ToDouble());
        massPanels_[j]->SetAngle(int(std::nearbyint(c[j].Faza.ToDouble())));
    }
    for (TGistMass *p : massPanels_)
        p->AttachEvents();
    for (TGistMass *p : massPanels_)
        p->AngleEditChange();
}

// The bars reach up to three times the norm, so a norm of 4.5 gives a scale of 13.5 and the
// caption 4.50; from 10 upwards one decimal is shown, as in 11.2. It needs the panels and normBtn_
// to exist.
void TGraphAnalDlg::ApplyNorm()
{
    const double norm = VibrationNorms[std::size_t(NormIndex(m_.Raschet))];
    for (TGistVibr *v : vibrPanels_)
        v->SetScale(3 * norm);
    normBtn_->setText(U("&Нормы ") + QString::number(norm, 'f', norm < 10 ? 2 : 1));
}

void TGraphAnalDlg::ChangeRaschet()
{
    TBalansRaschet &r = m_.Raschet;
    for (std::size_t j = 0; j < massPanels_.size(); ++j)
        MakeVector(r.Corrections[j], massPanels_[j]->Mass(), massPanels_[j]->Angle());
    TWeightMaps maps;
    // With the hint off only the residual is computed and maps stays empty, which is why the
    // function returns before the colours are set. The leading :: picks the free function, as the
    // member of the same name hides it.
    if (autoHintOff_)
        CalcResidualRms(m_);
    else
        maps = ::ChangeRaschet(m_, strategy_);
    for (std::size_t i = 0; i < vibrPanels_.size(); ++i) {
        // Residual rows are indexed by point, not by panel: with points 1 and 3 shown, the second
        // panel reads row 2.
        const auto &row = r.ResidVibr[std::size_t(vibrPoints_[i] - 1)];
        vibrPanels_[i]->SetValues({row[0].ToDouble(), row[1].ToDouble(), row[2].ToDouble(), row[3].ToDouble()});
    }
    if (autoHintOff_)
        return;
    for (std::size_t j = 0; j < massPanels_.size(); ++j)
        massPanels_[j]->Indicator()->SetColors(maps.Mass[j], maps.Angle[j]);
}

void TGraphAnalDlg::UndoBtnClick()
{
    if (ShowMsgDlg(U(" Желаете вернуться к расчитанным массам ? "), mtConfirmation, mbYes | mbNo | mbHelp, 19) != mrYes)
        return;
    LoadCorrections(saved_);
    // Masses change without an angle change raise nothing: recompute once for them.
    ChangeRaschet();
}

void TGraphAnalDlg::NormBtnClick()
{
    TNormInputDlg dlg(this);
    // The preselection matters because ItemIndex returns -1 when no button is checked; a click
    // cannot empty an exclusive group afterwards.
    dlg.SetItemIndex(NormIndex(m_.Raschet));
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    m_.Raschet.NormIndex = std::uint8_t(dlg.ItemIndex());
    TIniFile ini(OrselIniPath());
    ReportIniSave(ini, WriteIndexNorm(ini, dlg.ItemIndex()));
    // The new norm changes the bar scale and also the judgement behind the colour maps, so both
    // steps are needed.
    ApplyNorm();
    ChangeRaschet();
}

// The adjustments are already in the model, so closing alone would keep them. Only the corrections
// return; a norm picked meanwhile stays.
void TGraphAnalDlg::CancelBtnClick()
{
    m_.Raschet.Corrections = saved_;
    reject();
}

// Expects the check mark as it was before the click. Switching the hint on recalculates at once,
// since no maps were made while it was off.
void TGraphAnalDlg::AutoHelpItemClick()
{
    if (autoHelpItem_->isChecked()) {
        autoHintOff_ = true;
    } else {
        autoHintOff_ = false;
        ChangeRaschet();
    }
    autoHelpItem_->setChecked(!autoHelpItem_->isChecked());
}

void TGraphAnalDlg::CloseItemClick() { reject(); }

void TGraphAnalDlg::contextMenuEvent(QContextMenuEvent *e) { menu_->popup(e->globalPos()); }

TNormInputDlg::TNormInputDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(U("Нормы на вибрацию"));
    auto *group = new QGroupBox(U(" СКЗ (мм/с) "), this);
    auto *gl = new QVBoxLayout(group);
    auto *bg = new QButtonGroup(this);
    // The position in this list is the index that is stored in the calculation and the ini file,
    // so the order must match VibrationNorms.
    const char *texts[] = {" 0.18", " 0.28", " 0.45", " 0.71", " 1.12", " 1.80", " 2.80", " 4.50", " 7.10", " 11.2", " 18.0", " 28.0", " 45.0"};
    for (int i = 0; i < 13; ++i) {
        items_[std::size_t(i)] = new QRadioButton(U(texts[i]), group);
        bg->addButton(items_[std::size_t(i)], i);
        gl->addWidget(items_[std::size_t(i)]);
    }
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->addButton(U("&Помощь"), QDialogButtonBox::HelpRole);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(box, &QDialogButtonBox::helpRequested, this, [] { ShowHelpContext(18); });
    auto *l = new QVBoxLayout(this);
    l->addWidget(group);
    l->addWidget(box);
}

int TNormInputDlg::ItemIndex() const
{
    for (int i = 0; i < 13; ++i)
        if (items_[std::size_t(i)]->isChecked())
            return i;
    return -1;
}

// An index outside 0..12 is ignored and the current choice stays.
void TNormInputDlg::SetItemIndex(int index)
{
    if (index >= 0 && index < 13)
        items_[std::size_t(index)]->setChecked(true);
}

int ShowGraphAnal(QWidget *owner)
{
    if (!BalansData)
        return 0;
    int result = 0;
    {
        TGraphAnalDlg dlg(*BalansData, owner);
        result = ExecModal(dlg);
    }
    // Needed after every outcome: Cancel puts the corrections back but leaves the residual of the
    // last adjustment in the calculation.
    CalcResidual(*BalansData);
    return result;
}
