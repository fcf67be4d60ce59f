/*
 * Plays sound by letting an output from a separately loaded module pull data from a TSoundSource.
 * Start builds both objects anew, each read goes to the filler, and the first read that yields
 * nothing ends the source. Stop takes both down again.
 */
#include "views/SoundPlayer.h"

#include "core/Log.h"
#include "core/ProgramModule.h"
#include "core/ResText.h"
#include "views/sound/SoundOutput.h"

#include <dlfcn.h>
#include <spdlog/logger.h>

namespace {
std::function<bool()> &OutputCheck()
{
    static std::function<bool()> check;
    return check;
}
constexpr int kTextNoOutput = 3710;

// The sound module's entry points; both null when it cannot be loaded (then there is no output).
struct TSoundModule {
    TSoundOutputAvailableFn *Available = nullptr;
    TNewSoundOutputFn *New = nullptr;
};

const TSoundModule &SoundModule()
{
    // The static runs the loader once; a failed load is remembered and not tried again.
    static const TSoundModule module = [] {
        TSoundModule m;
        QString why;
        void *handle = OpenProgramModule("libkeltor_sound.so", why);
        if (!handle) {
            ProgramLog().warn("sound module not loaded, no sound output: {}", why.toStdString());
            return m;
        }
        m.Available = reinterpret_cast<TSoundOutputAvailableFn *>(::dlsym(handle, KELTOR_SOUND_AVAILABLE_ENTRY));
        m.New = reinterpret_cast<TNewSoundOutputFn *>(::dlsym(handle, KELTOR_SOUND_NEW_ENTRY));
        if (!m.Available || !m.New) {
            ProgramLog().warn("sound module without its entry points, no sound output");
            // One entry point without the other is dropped, so callers find both or neither.
            m = TSoundModule();
        }
        return m;
    }();
    return module;
}
}  // namespace

bool SoundModuleLoaded() { return SoundModule().New != nullptr; }

QString NoSoundOutputText() { return LoadResText(kTextNoOutput); }

void SetSoundOutputCheck(std::function<bool()> check) { OutputCheck() = std::move(check); }

TSoundSource::TSoundSource(TFiller filler, QObject *parent) : QIODevice(parent), filler_(std::move(filler)) {}

// Until the end a full buffer is always promised, so the reader keeps asking although the amount
// left is unknown.
qint64 TSoundSource::bytesAvailable() const { return ended_ ? 0 : kSoundBufferBytes + QIODevice::bytesAvailable(); }

qint64 TSoundSource::readData(char *data, qint64 maxSize)
{
    if (ended_)
        return 0;
    // Whole 16-bit samples only.
    const qint64 n = filler_(data, maxSize & ~qint64(1));
    // The end is final for this source, and a negative result reaches the reader as 0 bytes, not
    // as an error.
    if (n <= 0)
        ended_ = true;
    return std::max<qint64>(n, 0);
}

TSoundPlayer::TSoundPlayer(TSoundSource::TFiller filler, QObject *parent) : QObject(parent), filler_(std::move(filler)) {}

TSoundPlayer::~TSoundPlayer() { Stop(); }

bool TSoundPlayer::OutputAvailable()
{
    // An installed check replaces the module's answer, but Start still needs the module to create
    // an output.
    if (OutputCheck())
        return OutputCheck()();
    const TSoundModule &m = SoundModule();
    return m.Available && m.Available();
}

bool TSoundPlayer::Start(double volume)
{
    Stop();
    if (!OutputAvailable())
        return false;
    const TSoundModule &m = SoundModule();
    if (!m.New)
        return false;
    output_.reset(m.New(kSoundRate, kSoundBufferBytes));
    if (!output_)
        return false;
    // The filler is copied, not moved, so the player can be started again.
    source_ = std::make_unique<TSoundSource>(filler_);
    source_->open(QIODevice::ReadOnly);
    // The output keeps this raw pointer and the callback, so the source must outlive it.
    TSoundSource *source = source_.get();
    return output_->Start(source, volume, [source] { return source->Ended(); });
}

void TSoundPlayer::Stop()
{
    // The output goes first because it reads from the source.
    if (output_)
        output_->Stop();
    output_.reset();
    source_.reset();
}

bool TSoundPlayer::Playing() const { return output_ && output_->Running() && source_ && !source_->Ended(); }
