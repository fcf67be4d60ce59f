/*
 * Connects report windows to code that has no widgets of its own. A request's fields become the
 * dialog's inputs, the dialog runs modally, and on OK its results go back into the same fields.
 * Long-note requests go through a separate hook, which picks one of two editors by the level's
 * dynamic type. Both routes have to be installed before anything asks for them.
 */
#include "reports/ReportDialogs.h"

#include "archive/ArchiveEntries.h"
#include "archive/ZamerLevels.h"
#include "platform/DialogSeam.h"
#include "reports/LongNotes.h"
#include "reports/TechParamDlg.h"
#include "widgets/WidgetSeam.h"

#include <QVariantList>

namespace {

int RunTechParams(TDialogRequest &r)
{
    // The pointer must have been stored as void*; a missing field gives null, and the dialog then
    // has no parent.
    auto *level = static_cast<TDBLevel *>(r.Fields.value(QStringLiteral("Level")).value<void *>());
    TTechParamLines lines;
    const QVariantList in = r.Fields.value(QStringLiteral("Lines")).toList();
    for (int i = 0; i < 51 && i < in.size(); ++i)
        lines.Lines[size_t(i)] = in[i].toString();
    TTechParamValues values;
    const QVariantList v = r.Fields.value(QStringLiteral("Values")).toList();
    for (int i = 0; i < 50 && i < v.size(); ++i)
        values.Values[size_t(i)] = v[i].toDouble();
    values.Note = r.Fields.value(QStringLiteral("Note")).toString();

    TTechParamDlg dlg(level ? qobject_cast<QWidget *>(level->GetOwnerForm()) : nullptr);
    dlg.SetParams(lines, level, r.Fields.value(QStringLiteral("RotFreq")).toDouble());
    // Without a "Values" field the note is not applied either, since it travels inside values.
    if (r.Fields.contains(QStringLiteral("Values")))
        dlg.SetValues(values);
    if (r.Fields.contains(QStringLiteral("CaptionSuffix")))
        dlg.SetCaptionSuffix(r.Fields.value(QStringLiteral("CaptionSuffix")).toString());
    // On cancel the request's fields stay as the caller sent them.
    if (ExecModal(dlg) != QDialog::Accepted)
        return mrCancel;
    dlg.GetValues(values);
    dlg.GetParamLines(lines);
    QVariantList outValues, outLines;
    for (double d : values.Values)
        outValues << d;
    for (const QString &l : lines.Lines)
        outLines << l;
    r.Fields[QStringLiteral("Values")] = outValues;
    r.Fields[QStringLiteral("Note")] = values.Note;
    r.Fields[QStringLiteral("Lines")] = outLines;
    return mrOk;
}

}  // namespace

void RegisterReportDialogs() { RegisterDialog(QStringLiteral("TechParams"), RunTechParams); }

void InstallReportEntries()
{
    ArchiveEntries.ShowLongNote = [](TDBLevel *level) {
        if (dynamic_cast<TZamerDBLevel *>(level))
            EditZamerLongNotes(level);
        else
            EditLevelLongNotes(level);
    };
}
