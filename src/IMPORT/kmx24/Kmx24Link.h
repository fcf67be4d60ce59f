#pragma once
// The exchange with a Kmx-24 recorder over one open port: the transaction of one frame, the record
// list of a record kind, the block-wise reading of a record, and the writing of a record as a
// measurement of the machine unit. The stop flag belongs to the link object: set means that no
// port is attached or that the user asked to stop; every wait, transaction and loop ends on it.
#include "IMPORT/kmx24/KmxFrames.h"
#include "IMPORT/kmx24/TcpIp.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TAgregatDBLevel;

// The waits and retries of the link; the tests shorten them.
struct TKmxTiming {
    int Attempts = 20;           // tries of one request
    int RetryPauseMs = 100;      // after a failed try
    int SentMsPerByte = 3;       // the limit of waiting until the output is gone
    int ReceivedMsPerByte = 9;   // the limit of waiting for n bytes
};

// One record the recorder listed: the reply header that announced it.
struct TKmxListEntry {
    TKmxHeader Header;
    QString Text;
    bool Checked = false;
    std::uint32_t Kind() const { return Header.Command; }
    TDateTime When() const { return KmxSecondsToDateTime(Header.Time); }
};

enum class TKmxRead { Complete, Incomplete, Bad };

class TKmxLink {
public:
    TKmxTiming Timing;
    // Progress of the current list or record, 0..100.
    std::function<void(int)> Progress;
    // A record given up for a reason the user should know (shown in the status line, logged).
    std::function<void(const QString &)> Notice;

    // Takes the port (its ownership) and clears the stop flag.
    void Attach(std::unique_ptr<TKmxPort> port, std::uint8_t address);
    // Sets the stop flag and frees the port.
    void Detach();
    void Stop() { stopFlag_ = true; }
    bool Stopped() const { return stopFlag_; }
    const bool *StopFlag() const { return &stopFlag_; }
    TKmxPort *Port() const { return port_.get(); }

    // One request and its reply. Ok, or Failed (retry), or Bad: the reply announced more data than
    // a reply holds (the record is given up).
    enum class TResult { Ok, Failed, Bad };
    TResult Transact(const TKmxHeader &request);
    const TKmxHeader &Reply() const { return reply_; }
    const QByteArray &ReplyData() const { return replyData_; }

    // Appends the records of one kind (5, 6 or 7) to list, at most kKmxMaxList in all. True when
    // the recorder said the list ended.
    bool ReadList(std::uint32_t command, std::vector<TKmxListEntry> &list);
    // Reads the blocks of one part of a record into dest (at most capacity bytes).
    TKmxRead ReadRecordData(const TKmxListEntry &entry, std::uint32_t part, QByteArray &dest, int capacity);
    // A stored record (kinds 5 and 6) with its checksum tested, or a current record (kind 7) with its
    // channels' samples. False (with a Notice for a bad one) when the record could not be read whole.
    bool ReadRecord(const TKmxListEntry &entry, TKmxRecord &record);

private:
    bool WaitSent(int n);
    bool WaitReceived(int n);
    void Say(const QString &text);
    void SetProgress(int value);
    std::unique_ptr<TKmxPort> port_;
    std::uint8_t address_ = 1;
    bool stopFlag_ = true;
    TKmxHeader reply_;
    QByteArray replyData_;
    int progress_ = 0;
};

// The list text of a record: its date and time, for a current record followed by " (800 lines)".
QString KmxEntryText(const TKmxHeader &header);
// True when the machine unit has a measurement of the same moment, to the second.
bool KmxArchiveHasMoment(TAgregatDBLevel *agregat, TDateTime when);

enum class TKmxWrite { Written, CreateFailed, Failed };
// Writes the record as a measurement file of the machine unit and adds it to the tree. Channels
// beyond the unit's channel count are left out (logged).
TKmxWrite WriteKmxRecord(TAgregatDBLevel *agregat, const TKmxRecord &record);

// The settings: MAIN.INI [Kmx24] "ComPort" (the chosen item of the port list) and "TcpPort" (502),
// UNIT_A.INF of the machine unit [Kmx24] "IP".
int KmxComPortSetting();
void SaveKmxComPortSetting(int position);
int KmxTcpPortSetting();
QString KmxHostSetting(TAgregatDBLevel *agregat);
void SaveKmxHostSetting(TAgregatDBLevel *agregat, const QString &host);
// The host text check: split at its dots into at most four parts, each a whole number.
bool KmxHostTextValid(const QString &text);
