#include "Metodik/ui/MetodikDialogs.h"

#include "Metodik/MetodikFile.h"
#include "core/Helpers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {
QDialogButtonBox *OkCancel(QDialog *dlg)
{
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return box;
}
}  // namespace

// ---------------------------------------------------------------- method choice

TSelMtdDlg::TSelMtdDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Выбор методик диагностики"));
    auto *l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Методики диагностики агрегата:"), this));
    list_ = new QListWidget(this);
    list_->setFont(QFont(QStringLiteral("Monospace")));
    list_->setMinimumWidth(420);
    l->addWidget(list_);
    l->addWidget(OkCancel(this));
}

void TSelMtdDlg::LoadMethods(const QString &dir)
{
    list_->clear();
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.MTD")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &f : files) {
        auto *item = new QListWidgetItem(f.leftJustified(12, QLatin1Char(' ')) + QLatin1Char(' ') +
                                         ReadMetodikFileName(dir + QLatin1Char('/') + f), list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setData(Qt::UserRole, f);
    }
}

int TSelMtdDlg::Count() const { return list_->count(); }
QString TSelMtdDlg::RowText(int i) const { return list_->item(i)->text(); }
bool TSelMtdDlg::Checked(int i) const { return list_->item(i)->checkState() == Qt::Checked; }
void TSelMtdDlg::SetChecked(int i, bool on) { list_->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
// The row keeps the whole file name beside its text, so a name longer than 12 characters still runs.
QString TSelMtdDlg::RowFile(int i) const { return list_->item(i)->data(Qt::UserRole).toString(); }

// ---------------------------------------------------------------- rule file name

TRuleFileNameDlg::TRuleFileNameDlg(QWidget *parent, bool createFile, const QString &rulesDir)
    : QDialog(parent), create_(createFile), rulesDir_(rulesDir)
{
    setWindowTitle(createFile ? QStringLiteral("Новое правило") : QStringLiteral("Переименовать правило"));
    auto *form = new QFormLayout;
    EditName = new QLineEdit(this);
    EditFile = new QLineEdit(this);
    EditFile->setMaxLength(8);
    EditFile->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_\\-$]{0,8}")), EditFile));
    ComboLevel = new QComboBox(this);
    ComboLevel->addItems({QStringLiteral("1 - подшипник (одна точка)"), QStringLiteral("2 - механизм (две точки)"),
                          QStringLiteral("3 - машина (три точки)"), QStringLiteral("4 - машина (четыре точки)")});
    form->addRow(QStringLiteral("Наименование правила"), EditName);
    form->addRow(QStringLiteral("Имя файла"), EditFile);
    form->addRow(QStringLiteral("Уровень правила"), ComboLevel);
    auto *l = new QVBoxLayout(this);
    l->addLayout(form);
    l->addWidget(OkCancel(this));
    resize(420, sizeHint().height());
}

void TRuleFileNameDlg::SetValues(const QString &name, const QString &fileName, int level)
{
    EditName->setText(name);
    EditFile->setText(fileName);
    ComboLevel->setCurrentIndex(std::clamp(level, 1, 4) - 1);
}

QString TRuleFileNameDlg::RuleName() const { return EditName->text().trimmed(); }
QString TRuleFileNameDlg::FileName() const { return EditFile->text().trimmed(); }
int TRuleFileNameDlg::Level() const { return ComboLevel->currentIndex() + 1; }

QString TRuleFileNameDlg::Accept()
{
    if (RuleName().isEmpty())
        return QStringLiteral("Укажите наименование правила.");
    if (FileName().isEmpty() || !IsPlainFileName(FileName()))
        return QStringLiteral("Укажите имя файла правила.");
    if (create_)
        return WriteNewRuleFile(rulesDir_, FileName(), RuleName(), Level());
    return {};
}

void TRuleFileNameDlg::accept()
{
    if (const QString error = Accept(); !error.isEmpty()) {
        ShowMsgDlg(error, mtError, mbOK);
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------- shaft frequencies

TEditFirstDlg::TEditFirstDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Оборотные частоты валов"));
    setMinimumWidth(360);  // the whole title
    auto *form = new QFormLayout;
    for (int s = 0; s < 3; ++s) {
        EditHz[s] = new QDoubleSpinBox(this);
        EditHz[s]->setRange(0, 100000);
        EditHz[s]->setDecimals(3);
        EditHz[s]->setSuffix(QStringLiteral(" Гц"));
        labels_[s] = new QLabel(QStringLiteral("Вал %1").arg(s + 1), this);
        form->addRow(labels_[s], EditHz[s]);
    }
    auto *l = new QVBoxLayout(this);
    l->addLayout(form);
    l->addWidget(OkCancel(this));
}

void TEditFirstDlg::SetShafts(const std::array<double, 3> &freqs, int count)
{
    count_ = std::clamp(count, 1, 3);
    for (int s = 0; s < 3; ++s) {
        EditHz[s]->setValue(freqs[s]);
        EditHz[s]->setVisible(s < count_);
        labels_[s]->setVisible(s < count_);
    }
    adjustSize();
}

std::array<double, 3> TEditFirstDlg::Freqs() const
{
    std::array<double, 3> f{0, 0, 0};
    for (int s = 0; s < count_; ++s)
        f[s] = EditHz[s]->value();
    return f;
}
