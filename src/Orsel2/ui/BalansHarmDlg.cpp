/*
 * Holds two small modal windows that leave the model's data as they are. The first tabulates the
 * vibration vectors of the open calculation, with a row for each run and a column for each flagged
 * point and direction, and is filled entirely in its constructor. The second takes a plane's
 * weight and angle as texts, lets the user pick two angles and shows the split that SplitWeight
 * returns. Each has a function that builds it on the stack and runs it.
 */
#include "Orsel2/ui/BalansHarmDlg.h"

#include "Orsel2/BalansData.h"
#include "Orsel2/WeightSplit.h"
#include "core/Helpers.h"
#include "signal/NumberText.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {
QString U(const char *s) { return QString::fromUtf8(s); }
QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }
QString Vector(const TPolarVector &v) { return DoubleToStrFit(5, v.Amp.ToDouble()) + QLatin1Char('/') + DoubleToStrFit(5, v.Faza.ToDouble()); }
}  // namespace

TGarmPuskDlg::TGarmPuskDlg(TBalansData &model, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(U("Гармоники по пускам"));
    const TBalansProtokolHeader &h = model.Header;
    TBalansRaschet &r = model.Raschet;
    const int planes = h.PlaneCount;
    // Rows 0..planes are the runs of the same number, followed by the control and the final run.
    // With two planes that makes five rows: 0, 1 and 2, then 3 for control and 4 for final. The
    // columns start at none and are added as flagged directions turn up.
    Grid = new QTableWidget(planes + 3, 0, this);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList rows;
    for (int q = 0; q <= planes + 2; ++q)
        rows << (q == planes + 1 ? U("Контрольный") : q == planes + 2 ? U("Заключительный") : U("Пуск №") + Two(q));
    Grid->setVerticalHeaderLabels(rows);
    const char *letters[] = {"В", "П", "О"};
    QStringList headers;
    for (int pt = 1; pt <= balans::MaxPoints; ++pt)
        for (int d = 1; d <= 3; ++d) {
            if (!h.DirFlags[std::size_t(pt - 1)][std::size_t(d - 1)])
                continue;
            const int c = Grid->columnCount();
            // The column has to exist before setItem can place a cell in it.
            Grid->setColumnCount(c + 1);
            headers << U("Точка ") + Two(pt) + U(letters[d - 1]);
            for (int q = 0; q <= planes + 2; ++q) {
                // The text for no data stands unless a branch below finds a vector. Run is called
                // only when the calculation has its blocks; the control and final runs, numbered
                // -1 and -2, also need their flags, and a calculation of a kind other than rkFull
                // supplies only run 0.
                QString text = U("нет");
                if (r.HasBlocks()) {
                    if (q == planes + 1 && r.ControlRunFlag)
                        text = Vector(r.Run(-1, 1, pt, d));
                    else if (q == planes + 2 && r.FinalRunFlag)
                        text = Vector(r.Run(-2, 1, pt, d));
                    else if (q <= planes && (r.Kind == rkFull || q == 0))
                        text = Vector(r.Run(q, 1, pt, d));
                }
                Grid->setItem(q, c, new QTableWidgetItem(text));
            }
        }
    // Set after the loop because the labels apply to columns that already exist.
    Grid->setHorizontalHeaderLabels(headers);
    Grid->resizeColumnsToContents();
    auto *close = new QPushButton(U("Закрыть"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *l = new QVBoxLayout(this);
    l->addWidget(Grid, 1);
    auto *bl = new QHBoxLayout;
    bl->addStretch();
    bl->addWidget(close);
    bl->addStretch();
    l->addLayout(bl);
    // The size grows with the table up to a limit: three columns and two planes give 490 x 250,
    // while eight columns would need 1040 and are held at 1000.
    resize(std::min(1000, 160 + 110 * int(headers.size())), std::min(600, 120 + 26 * (planes + 3)));
}

void ShowGarmPusk(QWidget *owner)
{
    if (!BalansData)
        return;
    TGarmPuskDlg dlg(*BalansData, owner);
    ExecModal(dlg);
}

TSetGruz::TSetGruz(const QString &plane, const QString &mass, const QString &angle, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(U("Разложение грузов"));
    // With these flags the title bar has no close button, so the window is left by its cancel
    // button or Esc.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto ro = [this](const QString &text) {
        auto *e = new QLineEdit(text, this);
        e->setReadOnly(true);
        return e;
    };
    EditPlosk = ro(plane);
    EditGruz = ro(mass);
    EditAngle = ro(angle);
    EditGruz1 = ro(QStringLiteral("0.0"));
    EditGruz2 = ro(QStringLiteral("0.0"));
    // Both spin boxes start at the weight's angle in whole degrees, 47.6 as 48. Being equal, they
    // are refused by SplitWeight until the user changes at least one.
    const int start = int(std::nearbyint(StrToRealDef0(angle).ToDouble()));
    auto spin = [this, start] {
        auto *s = new QSpinBox(this);
        s->setRange(0, 360);
        s->setValue(start);
        return s;
    };
    EditAngle1 = spin();
    EditAngle2 = spin();
    auto *form = new QFormLayout;
    form->addRow(U("Плоскость"), EditPlosk);
    form->addRow(U("Груз"), EditGruz);
    form->addRow(U("Угол"), EditAngle);
    auto *pair = new QFormLayout;
    pair->addRow(U("Угол 1"), EditAngle1);
    pair->addRow(U("Груза"), EditGruz1);
    pair->addRow(U("Угол 2"), EditAngle2);
    pair->addRow(U("Груза"), EditGruz2);
    auto *split = new QPushButton(U("Разложить"), this);
    auto *help = new QPushButton(U("&Помощь"), this);
    // Splitting is a step of the results page: its help tells of it.
    connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(103); });
    auto *cancel = new QPushButton(U("Отменить"), this);
    connect(split, &QPushButton::clicked, this, &TSetGruz::BtnSetMassTo2Click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *fields = new QHBoxLayout;
    fields->addLayout(form);
    fields->addLayout(pair);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {split, help, cancel})
        buttons->addWidget(b);
    auto *l = new QVBoxLayout(this);
    l->addLayout(fields);
    l->addLayout(buttons);
}

// Works from the texts, so the weight's angle enters with its decimals and not as rounded for the
// spin boxes. A mass of 10 at 0 split onto 345 and 15 gives 5.18 on each. After a refusal the
// earlier results stay in their fields, and the window remains open for another try.
void TSetGruz::BtnSetMassTo2Click()
{
    const TWeightSplit s = SplitWeight(StrToRealDef0(EditGruz->text()).ToDouble(), StrToRealDef0(EditAngle->text()).ToDouble(), EditAngle1->value(), EditAngle2->value());
    if (!s.Ok) {
        ShowMsgDlg(s.Message, mtError, mbOK);
        return;
    }
    EditGruz1->setText(DoubleToStrFit(6, s.Mass1));
    EditGruz2->setText(DoubleToStrFit(6, s.Mass2));
}

// Nothing comes back to the caller: the two masses exist only in the window while it is open.
void ShowSetGruz(QWidget *owner, const QString &plane, const QString &mass, const QString &angle)
{
    TSetGruz dlg(plane, mass, angle, owner);
    ExecModal(dlg);
}
