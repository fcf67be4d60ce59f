// Sound output of a time signal: the visible samples played as 16-bit mono PCM at 8000 Hz,
// slower or faster by the [Sound] speed step, once or in a loop, the second cursor following
// the playback buffer by buffer.
#include "views/Child.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/SignalTypes.h"
#include "views/SoundPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kOutputStep = 1.0 / kSoundRate;  // 0.000125 s

double SpeedFactor(int step)
{
    static const double factors[] = {10, 4, 2, 1, 0.5, 0.25, 0.1};
    return factors[std::clamp(step, 0, 6)];
}

std::int16_t ToPcm(double v)
{
    const double r = std::nearbyint(v);
    return std::int16_t(std::clamp(r, -32768.0, 32767.0));
}

// The accumulator is compared with a relative tolerance, so that a step that is a whole
// multiple of the output step in decimal holds every sample equally long.
bool Reached(double acc, double limit) { return acc >= limit * (1 - 1e-9); }

}  // namespace

bool TFormChildAxs::SoundPlaying() const { return Sound && Sound->Playing(); }

void TFormChildAxs::PlaySound(int speedStep, bool loop, int volumeStep)
{
    if (!DataLevel || !IsTimeKind(Header.SignalType))
        return;
    if (!Sound)
        Sound = std::make_unique<TSoundPlayer>([this](char *data, qint64 size) { return FillSoundBuffer(data, size); });
    Sound->Stop();
    SoundPosition = FirstVisible;
    if (!TSoundPlayer::OutputAvailable()) {
        ShowMsgDlg(NoSoundOutputText(), mtWarning, mbOK);
        return;
    }
    if (!Sound->Start(std::clamp(volumeStep, 0, 4) * 0.25))
        ShowMsgDlg(NoSoundOutputText(), mtWarning, mbOK);
}

void TFormChildAxs::StopSound()
{
    if (Sound)
        Sound->Stop();
}

qint64 TFormChildAxs::FillSoundBuffer(char *buffer, qint64 size)
{
    if (!DataLevel || size < 2)
        return 0;
    const bool loop = MainSettings.SoundLoop != 0;
    const double f = Header.DX * SpeedFactor(MainSettings.SoundScale);
    if (SoundPosition >= LastVisible && !loop)
        return 0;
    if (SoundPosition < FirstVisible || SoundPosition > LastVisible)
        SoundPosition = FirstVisible;
    SetCursor(ckSecond, SoundPosition);
    const double peak = DataLevel->GetPeak();
    const double scale = peak > 0 ? 32767 / peak : 1;
    const qint64 count = size / 2;
    qint64 filled = 0;
    bool ended = false;
    // Advances the position by one sample; false when playback ran past the visible range.
    auto advance = [&]() {
        ++SoundPosition;
        if (SoundPosition >= LastVisible) {
            if (loop) {
                SoundPosition = FirstVisible;
            } else {
                SoundPosition = LastVisible;
                return false;
            }
        }
        return true;
    };
    DataLevel->LockData();
    try {
        double acc = 0;
        if (Reached(f, kOutputStep)) {
            // Hold: each sample lasts f / T output samples.
            while (filled < count) {
                const std::int16_t s = ToPcm(DataLevel->GetY(SoundPosition) * scale);
                std::memcpy(buffer + 2 * filled, &s, 2);
                ++filled;
                acc += kOutputStep;
                if (Reached(acc, f)) {
                    acc -= f * std::max(1.0, std::floor(acc / f + 1e-9));
                    if (acc < 0)
                        acc = 0;
                    if (!advance())
                        break;
                }
            }
        } else {
            // Reduce: each output sample is the largest magnitude of the samples it passes.
            while (filled < count) {
                double best = 0;
                if (!ended) {
                    while (!Reached(acc, kOutputStep)) {
                        const double v = DataLevel->GetY(SoundPosition);
                        if (std::fabs(v) > std::fabs(best))
                            best = v;
                        acc += f;
                        if (!advance()) {
                            ended = true;
                            break;
                        }
                    }
                    acc = std::fmod(acc, kOutputStep);
                    if (Reached(acc, kOutputStep))
                        acc = 0;
                }
                const std::int16_t s = ended && best == 0 ? 0 : ToPcm(best * scale);
                std::memcpy(buffer + 2 * filled, &s, 2);
                ++filled;
            }
        }
    } catch (...) {
        LogCaught("TFormChildAxs::FillSoundBuffer");
    }
    DataLevel->UnlockData();
    return filled * 2;
}
