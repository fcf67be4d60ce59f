/*
 * Runs the diagnosis of one measurement and hands the result to a report. DiagZamerByPsp finds the
 * machine unit above the measurement, evaluates it with TAgregatDiag and keeps only the matrix and
 * the point count for the writers. Settings then decide the output: a document made from a
 * template, or else diagnos.txt and its preview. Failures on the way are thrown and end in one
 * message box and a log entry. InstallDiagnosisWindows has to run first for the archive tree to
 * reach the command.
 */
#include "diagnosis/ui/DiagCommands.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "diagnosis/AgregatDiag.h"
#include "diagnosis/DiagRun.h"
#include "diagnosis/DiagnosTxt.h"
#include "diagnosis/TextReport.h"
#include "diagnosis/ui/DiagTemplate.h"
#include "platform/IniFile.h"
#include "reports/DiagReportForm.h"
#include "reports/Report.h"
#include "widgets/BusyCursor.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QDir>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace {

void PreviewDiagnosTxt(const QString &file)
{
    // Without a printer the preview is skipped silently; diagnos.txt has already been written by
    // then.
    if (!PrinterAvailable())
        return;
    PreviewTextReport(file, QApplication::activeWindow());
}

}  // namespace

void DiagZamerByPsp(TDBLevel *level)
{
    try {
        auto *zamer = dynamic_cast<TZamerDBLevel *>(level);
        // A level that is not a measurement, or has no machine unit at level 7, ends the command
        // without a message.
        auto *agregat = zamer ? dynamic_cast<TAgregatDBLevel *>(zamer->GetAncestor(7)) : nullptr;
        if (!agregat)
            return;
        // Declared outside the block because the reports need them after diag and the busy cursor
        // are gone.
        std::unique_ptr<TDiagMatrix> matrix;
        int points = 0;
        {
            TBusyCursor busy;
            TAgregatDiag diag;
            // A passport that declares more than a diagnosis holds is an error, named; no
            // machine passport, or no point to diagnose in it: the user is told that the
            // measurement was not diagnosed (the log has the reason).
            if (!diag.Init(zamer, {0, 0, 0}) || diag.PointCount == 0) {
                if (!diag.LimitError.isEmpty())
                    ShowMsgDlg(LoadResText(11601) + QLatin1Char('\n') + diag.LimitError, mtError, mbOK);
                else
                    ShowMsgDlg(LoadResText(11602), mtInformation, mbOK);
                return;
            }
            // This exception lands in the catch-all below, so the user sees only text 11601 and
            // not these words.
            if (!diag.Evaluate())
                throw std::runtime_error("the evaluation pass did not run");
            matrix = BuildDiagMatrix(diag);
            points = diag.PointCount;
            diag.Done();
        }
        const int kind = MainIni ? MainIni->ReadInteger(QStringLiteral("View"), QStringLiteral("ReportInWord"), 0) : 0;
        const QString templ = MainIni ? MainIni->ReadString(QStringLiteral("View"), QStringLiteral("WordTemplate"), IniDir + QStringLiteral("kestrel.dot"))
                                      : IniDir + QStringLiteral("kestrel.dot");
        // Kind 0 means no template document is in use, so control falls through to diagnos.txt
        // even when the call succeeded.
        if (OpenTemplateReport(kind, templ, QApplication::activeWindow()) && CurReport && CurReport->Kind != 0) {
            const bool written = WriteDiagnosTemplate(*matrix, points, zamer);
            // Closed before the result is looked at, so a false answer does not leave the report
            // open.
            CurReport->Close();
            if (!written)
                throw std::runtime_error("the template report could not read the passport");
            return;
        }
        if (!WriteDiagnosTxt(*matrix, points, zamer))
            throw std::runtime_error("diagnos.txt was not written: the passport does not read");
        PreviewDiagnosTxt(QDir(agregat->DiskPath()).filePath(QStringLiteral("diagnos.txt")));
    } catch (const ETextReportError &e) {
        // Only this handler adds the exception's own text to the message; the one below shows the
        // general text alone.
        LogCaught("DiagZamerByPsp");
        ShowMsgDlg(LoadResText(11601) + QLatin1Char('\n') + QString::fromStdString(e.what()), mtError, mbOK);
    } catch (...) {
        LogCaught("DiagZamerByPsp");
        ShowMsgDlg(LoadResText(11601), mtError, mbOK);
    }
}

void InstallDiagnosisWindows() { ArchiveEntries.DiagZamerByPsp = DiagZamerByPsp; }
