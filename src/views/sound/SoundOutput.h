#pragma once
// The audio output behind the signal views' sound, in a module of its own (libkeltor_sound.so)
// that the views load when sound is first asked for: the program starts without the multimedia
// and sound-server libraries the output needs. The module and the views share only this header.
#include <functional>

class QIODevice;

// One pull-mode output of 16-bit mono PCM on the default audio device, on the GUI thread.
class TSoundOutput {
public:
    virtual ~TSoundOutput() = default;
    // Starts pulling from source (open for reading) at volume 0..1; once the output runs idle
    // with sourceEnded() true it stops by itself. False when the output reports an error.
    virtual bool Start(QIODevice *source, double volume, std::function<bool()> sourceEnded) = 0;
    virtual void Stop() = 0;
    // Playing or waiting for data.
    virtual bool Running() const = 0;
};

// The module's entry points, looked up by these names.
extern "C" {
// Whether the machine has a default audio output.
using TSoundOutputAvailableFn = bool();
// An output for that sample rate and buffer size; null when there is no output or it does not
// take 16-bit mono at that rate. The caller owns it.
using TNewSoundOutputFn = TSoundOutput *(int sampleRate, int bufferBytes);
}
#define KELTOR_SOUND_AVAILABLE_ENTRY "KeltorSoundOutputAvailable"
#define KELTOR_SOUND_NEW_ENTRY "KeltorNewSoundOutput"
