#include "views/SoundPlayer.h"

#include "core/ResText.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

namespace {
std::function<bool()> &OutputCheck()
{
    static std::function<bool()> check;
    return check;
}
constexpr int kTextNoOutput = 3710;
}  // namespace

QString NoSoundOutputText() { return LoadResText(kTextNoOutput); }

void SetSoundOutputCheck(std::function<bool()> check) { OutputCheck() = std::move(check); }

TSoundSource::TSoundSource(TFiller filler, QObject *parent) : QIODevice(parent), filler_(std::move(filler)) {}

qint64 TSoundSource::bytesAvailable() const { return ended_ ? 0 : kSoundBufferBytes + QIODevice::bytesAvailable(); }

qint64 TSoundSource::readData(char *data, qint64 maxSize)
{
    if (ended_)
        return 0;
    // Whole 16-bit samples only.
    const qint64 n = filler_(data, maxSize & ~qint64(1));
    if (n <= 0)
        ended_ = true;
    return std::max<qint64>(n, 0);
}

TSoundPlayer::TSoundPlayer(TSoundSource::TFiller filler, QObject *parent) : QObject(parent), filler_(std::move(filler)) {}

TSoundPlayer::~TSoundPlayer() { Stop(); }

bool TSoundPlayer::OutputAvailable()
{
    if (OutputCheck())
        return OutputCheck()();
    return !QMediaDevices::defaultAudioOutput().isNull();
}

bool TSoundPlayer::Start(double volume)
{
    Stop();
    if (!OutputAvailable())
        return false;
    QAudioFormat format;
    format.setSampleRate(kSoundRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!device.isNull() && !device.isFormatSupported(format))
        return false;
    source_ = std::make_unique<TSoundSource>(filler_);
    source_->open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    sink_->setBufferSize(kSoundBufferBytes);
    sink_->setVolume(volume);
    connect(sink_.get(), &QAudioSink::stateChanged, this, [this](QAudio::State s) {
        // The source has ended and the sink has played what it had.
        if (s == QAudio::IdleState && source_ && source_->Ended())
            sink_->stop();
    });
    sink_->start(source_.get());
    return sink_->error() == QAudio::NoError;
}

void TSoundPlayer::Stop()
{
    if (sink_) {
        sink_->stop();
        sink_->disconnect(this);
    }
    sink_.reset();
    source_.reset();
}

bool TSoundPlayer::Playing() const { return sink_ && (sink_->state() == QAudio::ActiveState || sink_->state() == QAudio::IdleState) && source_ && !source_->Ended(); }
