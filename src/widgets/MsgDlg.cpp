/*
 * Builds a QMessageBox from a kind and a bit set of buttons and returns the modal result of the
 * button pressed. The kButtons table turns each bit into a caption, a role and a result; the
 * result rides on the button as a dynamic property and is read back after the box closes.
 * RegisterShellMsgDlg puts this behind the "MsgDlg" request, whose fields supply the arguments.
 */
#include "widgets/MsgDlg.h"

#include "platform/DialogSeam.h"
#include "core/Helpers.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// One row of the button table. Row positions matter as well as contents: ExecMsgDlg picks the
// Enter and Escape buttons by index (0 Yes, 1 No, 2 OK, 3 Cancel), so these rows cannot be moved
// without changing it too.
struct TButtonDef {
    int bit;
    const char *text;
    QMessageBox::ButtonRole role;
    int result;
};

// In the order the buttons stand in the dialog.
const TButtonDef kButtons[] = {
    {mbYes, "Да", QMessageBox::YesRole, mrYes},
    {mbNo, "Нет", QMessageBox::NoRole, mrNo},
    {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "Отмена", QMessageBox::RejectRole, mrCancel},
    {mbAbort, "Прервать", QMessageBox::RejectRole, mrAbort},
    {mbRetry, "Повторить", QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, "Пропустить", QMessageBox::AcceptRole, mrIgnore},
    {mbAll, "Все", QMessageBox::YesRole, mrAll},
    {mbNoToAll, "Нет для всех", QMessageBox::NoRole, mrNoToAll},
    {mbYesToAll, "Да для всех", QMessageBox::YesRole, mrYesToAll},
    {mbHelp, "Справка", QMessageBox::HelpRole, mrNone},
};

const char *const kModalResult = "ModalResult";

}  // namespace

int ExecMsgDlg(const QString &message, int kind, int buttons)
{
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MessageDlg"));
    switch (kind) {
    case mtWarning:
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("Предупреждение"));
        break;
    case mtError:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle(QStringLiteral("Ошибка"));
        break;
    case mtInformation:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QStringLiteral("Информация"));
        break;
    case mtConfirmation:
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(QStringLiteral("Подтверждение"));
        break;
    default:
        box.setWindowTitle(QApplication::applicationName());
        break;
    }
    box.setText(message);

    // Runs parallel to kButtons; an entry stays null when its button was not asked for.
    QPushButton *byBit[std::size(kButtons)] = {};
    QPushButton *help = nullptr;
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        const TButtonDef &d = kButtons[i];
        if (!(buttons & d.bit))
            continue;
        QPushButton *b = box.addButton(QString::fromUtf8(d.text), d.role);
        b->setProperty(kModalResult, d.result);
        byBit[i] = b;
        if (d.bit == mbHelp)
            help = b;
    }
    if (box.buttons().isEmpty()) {  // a dialog nobody can close by a button helps nobody
        QPushButton *b = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        b->setProperty(kModalResult, int(mrOk));
        byBit[2] = b;
    }
    // Enter presses OK, else Yes; Escape presses Cancel, else No, else OK.
    box.setDefaultButton(byBit[2] ? byBit[2] : byBit[0]);
    box.setEscapeButton(byBit[3] ? byBit[3] : byBit[1] ? byBit[1] : byBit[2]);

    QAbstractButton *clicked = nullptr;
    QObject::connect(&box, &QMessageBox::buttonClicked, &box, [&](QAbstractButton *b) { clicked = b; });
    // The help button closes nothing: the question stays until it is answered.
    do {
        // Cleared on every round: otherwise closing the box without a button after pressing Help
        // would still look like Help and show it again.
        clicked = nullptr;
        ExecModal(box);
    } while (clicked && clicked == help);
    // Cancel is the answer here even if the box has no Cancel button, so callers must expect it
    // for every button set.
    if (!clicked)
        return mrCancel;
    return clicked->property(kModalResult).toInt();
}

void RegisterShellMsgDlg()
{
    RegisterDialog(QStringLiteral("MsgDlg"), [](TDialogRequest &r) {
        return ExecMsgDlg(r.Fields.value(QStringLiteral("Message")).toString(), r.Fields.value(QStringLiteral("Kind")).toInt(),
                          r.Fields.value(QStringLiteral("Buttons")).toInt());
    });
}
