#pragma once
// Sound output of a signal view: a pull-mode audio output reading 16-bit mono PCM at 8000 Hz
// from a device whose reads the view fills (FillSoundBuffer), on the GUI thread. The output
// itself (QAudioSink) lives in the sound module, loaded on the first question about sound.
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>

class TSoundOutput;

constexpr int kSoundRate = 8000;
constexpr int kSoundBufferBytes = kSoundRate * 2 / 2;  // 500 ms of 16-bit samples

// The device the sink pulls from; each read asks the filler.
class TSoundSource : public QIODevice {
    Q_OBJECT
public:
    using TFiller = std::function<qint64(char *data, qint64 size)>;
    explicit TSoundSource(TFiller filler, QObject *parent = nullptr);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool Ended() const { return ended_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    TFiller filler_;
    bool ended_ = false;
};

class TSoundPlayer : public QObject {
    Q_OBJECT
public:
    explicit TSoundPlayer(TSoundSource::TFiller filler, QObject *parent = nullptr);
    ~TSoundPlayer() override;
    // False when the machine has no audio output.
    static bool OutputAvailable();
    // Starts from the beginning at volume 0..1; false when there is no output.
    bool Start(double volume);
    void Stop();
    bool Playing() const;

private:
    TSoundSource::TFiller filler_;
    std::unique_ptr<TSoundSource> source_;
    std::unique_ptr<TSoundOutput> output_;
};

// Whether the sound module is loaded (loading it on the first call); without it there is no output.
bool SoundModuleLoaded();
// The text shown when there is no audio output.
QString NoSoundOutputText();
// Replaces the output check (tests); an empty function restores the real one.
void SetSoundOutputCheck(std::function<bool()> check);
