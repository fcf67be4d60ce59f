/*
 * Plays 16-bit mono sound through Qt's audio sink, which pulls its data from the caller's source
 * device. One exported function tells whether a default device exists, the other builds an output
 * or returns null when the format is refused. Start installs a state handler that ends playback
 * once the source is exhausted, and Stop removes that handler before halting the sink.
 */
#include "views/sound/SoundOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QObject>
#include <memory>

namespace {

class TAudioSinkOutput : public TSoundOutput {
public:
    TAudioSinkOutput(const QAudioDevice &device, const QAudioFormat &format, int bufferBytes)
        : sink_(std::make_unique<QAudioSink>(device, format))
    {
        sink_->setBufferSize(bufferBytes);
    }
    // Stop still has a live sink_ here, as members are destroyed after this body.
    ~TAudioSinkOutput() override { Stop(); }

    bool Start(QIODevice *source, double volume, std::function<bool()> sourceEnded) override
    {
        sink_->setVolume(volume);
        ended_ = std::move(sourceEnded);
        // A second Start must drop the handler of the first, or two would react to each state
        // change.
        QObject::disconnect(connection_);
        QAudioSink *sink = sink_.get();
        // Connected before the start below, so the handler sees the first state change too.
        connection_ = QObject::connect(sink, &QAudioSink::stateChanged, sink, [this, sink](QAudio::State s) {
            // The source has ended and the sink has played what it had.
            if (s == QAudio::IdleState && ended_ && ended_())
                sink->stop();
        });
        sink_->start(source);
        return sink_->error() == QAudio::NoError;
    }

    void Stop() override
    {
        QObject::disconnect(connection_);
        sink_->stop();
    }

    bool Running() const override { return sink_->state() == QAudio::ActiveState || sink_->state() == QAudio::IdleState; }

private:
    std::unique_ptr<QAudioSink> sink_;
    std::function<bool()> ended_;
    QMetaObject::Connection connection_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool KeltorSoundOutputAvailable() { return !QMediaDevices::defaultAudioOutput().isNull(); }

extern "C" __attribute__((visibility("default"))) TSoundOutput *KeltorNewSoundOutput(int sampleRate, int bufferBytes)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(format))
        return nullptr;
    return new TAudioSinkOutput(device, format, bufferBytes);
}
