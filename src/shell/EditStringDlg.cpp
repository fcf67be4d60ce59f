/*
 * A modal prompt for one line of text, built in code and reached by name through the dialog
 * registry. The handler set up by RegisterShellDialogs turns a request's fields into setter calls,
 * runs the dialog and, on OK, copies the edited line back into the same request. The caller and
 * the dialog therefore share nothing but the request's field map.
 */
#include "shell/EditStringDlg.h"

#include "platform/DialogSeam.h"
#include "widgets/Help.h"
#include "widgets/MsgDlg.h"
#include "core/ResText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TEditStringDlg::TEditStringDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EditStringDlg"));
    setWindowTitle(LoadResText(2401));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    DescriptionLabel = new QLabel(this);
    DescriptionLabel->setObjectName(QStringLiteral("DescriptionLabel"));
    EditString = new QLineEdit(this);
    EditString->setObjectName(QStringLiteral("EditString"));
    // The layout fixes the dialog at its size hint, so this minimum also keeps the window from
    // shrinking around a short description.
    EditString->setMinimumWidth(320);
    DescriptionLabel->setBuddy(EditString);

    OKBtn = new QPushButton(LoadResText(90), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(LoadResText(91), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(LoadResText(92), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    // Buttons in a dialog are auto-default unless told otherwise; with this off, Enter still means
    // OK while Help has the focus.
    HelpBtn->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DescriptionLabel);
    layout->addWidget(EditString);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // dialog border: no resizing

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The context is read at the click, so a value set after construction counts.
    connect(HelpBtn, &QPushButton::clicked, this, [this] { ShowHelpContext(helpContext_); });
}

void TEditStringDlg::SetDescription(const QString &text) { DescriptionLabel->setText(text); }
void TEditStringDlg::SetText(const QString &text) { EditString->setText(text); }
QString TEditStringDlg::Text() const { return EditString->text(); }

// Zero and negative lengths both give 32767, QLineEdit's own default limit.
void TEditStringDlg::SetMaxLength(int length) { EditString->setMaxLength(length > 0 ? length : 32767); }

void TEditStringDlg::showEvent(QShowEvent *event)
{
    // Centring waits for the show because the caption, description and frame settle the size only
    // by then. It runs again on each show, so an earlier position is not kept.
    QDialog::showEvent(event);
    if (const QScreen *s = screen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

void RegisterShellDialogs()
{
    RegisterDialog(QStringLiteral("EditString"), [](TDialogRequest &r) {
        TEditStringDlg dlg(QApplication::activeWindow());
        const QString caption = r.Fields.value(QStringLiteral("Caption")).toString();
        if (!caption.isEmpty())
            dlg.setWindowTitle(caption);
        dlg.SetDescription(r.Fields.value(QStringLiteral("Description")).toString());
        // An absent field leaves the dialog's built-in context, while a present one that is not a
        // number becomes 0.
        if (r.Fields.contains(QStringLiteral("HelpContext")))
            dlg.SetHelpContext(r.Fields.value(QStringLiteral("HelpContext")).toInt());
        if (r.Fields.contains(QStringLiteral("MaxLength")))
            dlg.SetMaxLength(r.Fields.value(QStringLiteral("MaxLength")).toInt());
        // The length limit applies to the starting text too: with MaxLength 3, "abcd" is shown as
        // "abc".
        dlg.SetText(r.Fields.value(QStringLiteral("Text")).toString());
        if (ExecModal(dlg) != QDialog::Accepted)
            return int(mrCancel);
        r.Fields.insert(QStringLiteral("Text"), dlg.Text());
        return int(mrOk);
    });
}
