/*
 * Runs an external library that delivers measurement blocks by callback and turns the accepted
 * ones into read blocks of a layout. RunHaldenImport loads the library, stores the layout in
 * HaldenTarget and calls EntryPoint; the library then calls HaldenBlockCallback, which checks,
 * converts and adds each block. The callback's signature has no room for the layout, so the shared
 * pointer is its only way there, and two imports must not overlap.
 */
#include "IMPORT/rasklad/HaldenImport.h"

#include "IMPORT/rasklad/ImportRasklad.h"
#include "IMPORT/link/LinkLog.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "core/SignalTypes.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <spdlog/logger.h>

namespace {

// The layout that receives the blocks while the library runs.
TImportRasklad *HaldenTarget = nullptr;

// Holds a reference on the block while the callback reads it.
class TBlockReference {
public:
    explicit TBlockReference(IHaldenBlock *b) : b_(b)
    {
        // Complete does not demand AddRef or Release, so each is tested before it is called.
        if (b_ && b_->Vtbl && b_->Vtbl->AddRef)
            b_->Vtbl->AddRef(b_);
    }
    ~TBlockReference()
    {
        if (b_ && b_->Vtbl && b_->Vtbl->Release)
            b_->Vtbl->Release(b_);
    }
    // A copy would release the block a second time for a single AddRef.
    TBlockReference(const TBlockReference &) = delete;
    TBlockReference &operator=(const TBlockReference &) = delete;

private:
    IHaldenBlock *b_;
};

bool Complete(const IHaldenBlockVtbl *v)
{
    return v && v->Rate && v->Count && v->Scale && v->Values && v->Kind && v->Channel;
}

}  // namespace

QString HaldenLibraryPath()
{
    const QString fallback = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libHaldenWyrLink.so"));
    return MainIni ? MainIni->ReadString(QStringLiteral("Import"), QStringLiteral("HaldenLibrary"), fallback) : fallback;
}

bool HaldenBlockCallback(std::int32_t number, double dateTime, IHaldenBlock *block)
{
    // Nothing may leave this function as an exception: the caller is the library's code.
    try {
        if (!HaldenTarget || !block || !Complete(block->Vtbl))
            return false;
        // Taken after the table is checked and given back on every way out, early returns and
        // exceptions included.
        TBlockReference hold(block);
        const IHaldenBlockVtbl &op = *block->Vtbl;
        // The high four bits must be 1, bits 2-3 give the form and bits 0-1 the unit index. For
        // example 0x16 is form 1 with index 2, so SignalType becomes 4 and Units 1.
        const std::uint8_t kind = op.Kind(block);
        if ((kind >> 4) != 1)
            return false;
        const int form = (kind >> 2) & 3;
        if (form > 1)
            return false;
        const std::int32_t count = op.Count(block);
        const double rate = op.Rate(block);
        const void *values = op.Values(block);
        // An empty block may come without values. The rate must be finite and above zero because
        // the step is its reciprocal, and the count is limited before any memory is taken.
        if (count < 0 || count > kHaldenMaxValues || (count > 0 && !values) || !std::isfinite(rate) || rate <= 0) {
            LinkLog()->warn("Halden block {} refused: {} values at rate {}", number, count, rate);
            return false;
        }
        TImportZamerPtr z = NewImportZamer();
        z->SignalType = form == 0 ? 2 : 4;
        static constexpr std::int32_t kUnits[4] = {4, 2, 1, 16};
        z->Units = kUnits[kind & 3];
        // Unit index 3 does double duty: it selects Units 16 and marks the block as a tacho
        // signal.
        const bool tacho = (kind & 3) == 3;
        z->Tacho = tacho ? 1 : 0;
        // The date as the library gives it; the year keeps its century.
        const QDate date = DateOfDateTime(dateTime);
        const QTime time = TimeOfDateTime(dateTime);
        // A date or time that does not convert leaves the fields as NewImportZamer set them.
        if (date.isValid()) {
            z->Day = std::uint16_t(date.day());
            z->Month = std::uint16_t(date.month());
            z->Year = std::uint16_t(date.year());
        }
        if (time.isValid()) {
            z->Hour = std::uint16_t(time.hour());
            z->Minute = std::uint16_t(time.minute());
            z->Second = std::uint16_t(time.second());
        }
        z->SampleCount = count;
        z->FirstX = 0;
        z->StepX = 1 / rate;
        // The last x belongs to the last value, not to the end of the interval: 1024 values at
        // rate 2048 give 1023 / 2048, about 0.4995.
        z->LastX = (count - 1) * z->StepX;
        AllocImportZamerSamples(*z);
        if (form == 1) {
            for (std::int32_t i = 0; i < count; ++i) {
                float v = 0;
                // Copied bytewise because the untyped pointer promises no alignment for a float.
                std::memcpy(&v, static_cast<const char *>(values) + std::size_t(i) * sizeof(float), sizeof v);
                z->Samples[std::size_t(i)] = op.Scale(block) * double(v);
            }
        } else {
            // For integer values a scale of 0 counts as 1, which keeps the raw numbers instead of
            // wiping them out; the float branch applies the scale as it comes.
            double s = op.Scale(block);
            if (s == 0)
                s = 1.0;
            for (std::int32_t i = 0; i < count; ++i) {
                std::int16_t v = 0;
                std::memcpy(&v, static_cast<const char *>(values) + std::size_t(i) * sizeof(std::int16_t), sizeof v);
                z->Samples[std::size_t(i)] = double(v) * s;
            }
        }
        // The largest magnitude, so a lowest value of -5 beside a highest of 3 gives 5; an empty
        // block keeps 0.
        double peak = 0;
        for (double v : z->Samples)
            peak = std::max(peak, std::fabs(v));
        z->Peak = peak;
        const QString kindText = QStringLiteral(" [") + GetTipShortName(z->SignalType) + QStringLiteral(", ") + GetEdIzmName(z->Units) + QStringLiteral("]");
        const QString title = tacho ? LoadResText(8517) + QString::number(number) + QStringLiteral(" отметчик") + kindText
                                    : LoadResText(8517) + QString::number(number) + LoadResText(8518) + QStringLiteral(" ") +
                                          QString::number(op.Channel(block)) + kindText;
        z->SetTitle(title);
        // Ownership moves to the layout here, so the samples, peak and title must be complete
        // before this call.
        HaldenTarget->AddBlock(std::move(z));
    } catch (...) {
        LogCaught("HaldenBlockCallback");
    }
    // Accepted, refused and failed blocks all answer false, so the library cannot tell them apart.
    return false;
}

bool RunHaldenImport(TImportRasklad &layout, const QString &libraryPath, QString *missing)
{
    // RTLD_NOW resolves the library's functions at once, so an unresolved one fails here and not
    // in the middle of an import.
    void *library = dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Read once and kept, because dlerror clears its message when called.
        const char *why = dlerror();
        ProgramLog().warn("the Halden link library {} cannot be loaded: {}", libraryPath.toStdString(), why ? why : "");
        if (missing)
            *missing = libraryPath;
        return false;
    }
    auto entry = reinterpret_cast<THaldenEntryPoint>(dlsym(library, "EntryPoint"));
    if (!entry) {
        ProgramLog().warn("the Halden link library {} has no EntryPoint", libraryPath.toStdString());
        if (missing)
            *missing = libraryPath + QStringLiteral(": EntryPoint");
        dlclose(library);
        return false;
    }
    const std::size_t before = layout.SrcList.size();
    HaldenTarget = &layout;
    try {
        entry(2, 1, HaldenBlockCallback);
    } catch (...) {
        LogCaught("RunHaldenImport");
    }
    // Cleared before the unload and also after an exception, so a later callback finds no target
    // and leaves at once.
    HaldenTarget = nullptr;
    dlclose(library);
    const std::size_t added = layout.SrcList.size() - before;
    LinkLog()->info("Halden link library: {} blocks read", added);
    return !layout.SrcList.empty();
}
