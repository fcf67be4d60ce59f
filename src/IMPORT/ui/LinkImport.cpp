#include "IMPORT/ui/LinkImport.h"

#include "IMPORT/devices/Tavro1/Tavro1Import.h"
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
TLinkImportHooks &Hooks()
{
    static TLinkImportHooks hooks;
    return hooks;
}

struct TAccepted {
    std::uint32_t kind;
    std::vector<std::int32_t> types;
};
// In the order they are written; kind 50 follows with its single type.
const TAccepted kAccepted[] = {
    {40, {14}}, {140, {14}}, {60, {0}}, {20, {0}}, {10, {0}}, {71, {0}}, {12, {0}}, {210, {0}},
    {70, {9, 0, 12}}, {11, {0, 12}}, {51, {0, 12}}, {61, {0, 12}}, {120, {0, 12}},
    {200, {9, 0}}, {240, {9, 0}}, {243, {9, 0}}, {220, {9, 0}}, {230, {9, 0}},
};
constexpr std::uint32_t kNivraKind = 50;

void Trace(const std::string &text)
{
    LinkLog()->info("{} {}", QTime::currentTime().toString(QStringLiteral("hh:mm:ss")).toStdString(), text);
}
}  // namespace

void SetLinkImportHooks(TLinkImportHooks hooks) { Hooks() = std::move(hooks); }
const TLinkImportHooks &LinkImportHooks() { return Hooks(); }

void WriteAcceptedRecordTypes(const QString &iniPath, bool program6)
{
    for (const TAccepted &a : kAccepted) {
        const std::int32_t r = LinkSetDeviceTypes(iniPath, a.kind, a.types);
        if (r != lrOk)
            LinkLog()->warn("record types of device kind {} not written: {}", a.kind, r);
    }
    const std::int32_t r = LinkSetDeviceType(iniPath, kNivraKind, program6 ? 7 : 0);
    if (r != lrOk)
        LinkLog()->warn("record types of device kind {} not written: {}", kNivraKind, r);
}

void NewImportOrsel2M(TAgregatDBLevel *agregat)
{
    const QString ini = LinkDefaultIni();
    TImportZamerList blocks;
    WriteAcceptedRecordTypes(ini, agregat && agregat->InProg(6));
    const TLinkImportPairs pairs = Hooks().Converters ? Hooks().Converters(blocks)
                                                      : TLinkImportPairs{{std::int32_t(kTavro1DeviceKind), MakeTavro1ImportCallback(&blocks)}};
    std::int32_t result = LinkRunImport(ini, QString(), pairs);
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
                const QString title = b->Title;
                dlg.AddBlock(title, std::move(b));
            }
            blocks.clear();
            dlg.SetAgregat(agregat);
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
        if (!RunOrselImport(read, qobject_cast<QWidget *>(owner)))
            return false;
        for (TImportZamerPtr &b : read) {
            const QString title = b->Title;
            layout.AddBlock(title, std::move(b));
        }
        return true;
    };
}
