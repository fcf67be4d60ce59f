/*
 * Collects measurements through the link window into a list of blocks, then passes them to the
 * layout dialog for the machine unit. Hooks can replace the converters and the layout step;
 * without them the standard ones are used. InstallLinkImport enters this path and the Orsel serial
 * import into ImportSourceEntries, and has to run before those entries are used.
 */
#include "IMPORT/ui/LinkImport.h"

#include "IMPORT/convert/Dispatch.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/runner/LinkVocabulary.h"
#include "IMPORT/ui/ImportMainDlg.h"
#include "IMPORT/rasklad/ImportSources.h"
#include "IMPORT/ui/DlgImportRasklad.h"
#include "IMPORT/ui/FormOrselImport.h"
#include "archive/AgregatLevel.h"
#include "core/Helpers.h"
#include "platform/DialogSeam.h"

#include <QTime>
#include <array>

namespace {
// One set of hooks serves the whole program; it is created empty on first use.
TLinkImportHooks &Hooks()
{
    static TLinkImportHooks hooks;
    return hooks;
}

void Trace(const std::string &text)
{
    LinkLog()->info("{} {}", QTime::currentTime().toString(QStringLiteral("hh:mm:ss")).toStdString(), text);
}
}  // namespace

// Replaces the whole set, so a hook left empty in the argument returns to the standard behaviour.
void SetLinkImportHooks(TLinkImportHooks hooks) { Hooks() = std::move(hooks); }
const TLinkImportHooks &LinkImportHooks() { return Hooks(); }

void NewImportOrsel2M(TAgregatDBLevel *agregat)
{
    const QString ini = LinkDefaultIni();
    TImportZamerList blocks;
    TConvertSink sink;
    sink.List = &blocks;
    sink.Agregat = agregat;
    const std::int32_t written = WriteAcceptedRecordTypes(ini, agregat && agregat->InProg(6));
    // A failure here is logged and the import goes on.
    if (written != lrOk)
        LinkLog()->warn("link import: the accepted record types were not all written ({})", written);
    // Either way the converters deliver into blocks. The sink holds its address, so both locals
    // have to live until LinkRunImport returns.
    const TLinkImportPairs pairs = Hooks().Converters ? Hooks().Converters(blocks) : MakeConverterPairs(sink);
    std::int32_t result = LinkRunImport(ini, QString(), pairs);
    // Negative values are errors of the link window; others are compared with the dialog result
    // mrOk.
    if (result < 0) {
        // The link window could not be opened (no LINK.INI, the port or the link would not start):
        // the user is told why instead of the source list just closing.
        LinkLog()->warn("link import: the link window did not open ({})", result);
        ShowMsgDlg(LinkErrorText(result), mtError, mbOK);
    }
    // Blocks may have arrived although the window was not closed with OK. The user is asked
    // whether to keep them, and a yes continues as if OK had been pressed; without blocks there is
    // no question.
    if (result != mrOk && !blocks.empty() &&
        ShowMsgDlg(LinkText(QStringLiteral("LinkProtokol"), QStringLiteral("ErrorZamerNoSave")), mtInformation, mbYes | mbNo) == mrYes)
        result = mrOk;
    Trace("ImportSrcList.Items.Count" + std::to_string(blocks.size()));
    if (result == mrOk && !blocks.empty()) {
        Trace("NewImportOrsel2M->DlgImportRasklad.SetAgr");
        if (Hooks().Layout) {
            Trace("NewImportOrsel2M->DlgImportRasklad.ShowModal()");
            Hooks().Layout(agregat, blocks);
        } else {
            TDlgImportRasklad dlg(agregat ? qobject_cast<QWidget *>(agregat->GetOwnerForm()) : nullptr);
            for (TImportZamerPtr &b : blocks) {
                // The title is copied first because the order of evaluating arguments is not
                // fixed: b could already be moved from when b->Title is read.
                const QString title = b->Title;
                dlg.AddBlock(title, std::move(b));
            }
            // The loop moved the blocks into the dialog, leaving empty pointers here.
            blocks.clear();
            dlg.SetAgregat(agregat);
            // Selects the first block; an empty list keeps its index untouched.
            if (!dlg.Layout.SrcList.empty())
                dlg.Layout.SrcIndex = 0;
            Trace("NewImportOrsel2M->DlgImportRasklad.ShowModal()");
            dlg.ShowWhileBlocks();
        }
    }
    blocks.clear();
}

void InstallLinkImport()
{
    ImportSourceEntries.LinkImport = NewImportOrsel2M;
    ImportSourceEntries.OrselSerial = [](QObject *owner, TImportRasklad &layout) {
        TImportZamerList read;
        // When the import reports false, the layout is left unchanged.
        if (!RunOrselImport(read, qobject_cast<QWidget *>(owner)))
            return false;
        for (TImportZamerPtr &b : read) {
            const QString title = b->Title;
            layout.AddBlock(title, std::move(b));
        }
        return true;
    };
}
