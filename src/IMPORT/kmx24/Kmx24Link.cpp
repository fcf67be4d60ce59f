/*
 * Reads records from a Kmx-24 recorder by request and reply and stores them as measurement files
 * in the archive. After Attach, ReadList collects the entries, and ReadRecord fetches the blocks
 * of one entry through ReadRecordData and decodes them. Each exchange goes through Transact, which
 * leaves its result in the shared reply_ and replyData_, so these must be used before the next
 * request. The stop flag ends the waits and retries. WriteKmxRecord then works without the link,
 * and the functions at the end keep the port and host settings.
 */
#include "IMPORT/kmx24/Kmx24Link.h"

#include "IMPORT/link/LinkLog.h"
#include "archive/AgregatLevel.h"
#include "archive/PathLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "platform/IniFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <spdlog/logger.h>

namespace {

const QString kSection = QStringLiteral("Kmx24");

// The limits of a block loop: a recorder that announces more blocks than its buffer can hold bytes.
bool WithinBuffer(qint64 have, qint64 more, int capacity) { return have + more <= capacity; }

}  // namespace

// Takes over the port and clears an earlier stop. A null port leaves the link stopped, so every
// exchange fails at once.
void TKmxLink::Attach(std::unique_ptr<TKmxPort> port, std::uint8_t address)
{
    port_ = std::move(port);
    address_ = address;
    stopFlag_ = !port_;
    progress_ = 0;
}

void TKmxLink::Detach()
{
    // Raised before the port goes, as the wait and retry loops test it and must not start another
    // exchange.
    stopFlag_ = true;
    port_.reset();
}

void TKmxLink::Say(const QString &text)
{
    LinkLog()->warn("Kmx-24: {}", text.toStdString());
    if (Notice)
        Notice(text);
}

// Keeps the value even without a listener, because ReadList works out its next step from it.
void TKmxLink::SetProgress(int value)
{
    progress_ = value;
    if (Progress)
        Progress(value);
}

// Allows n times the per-byte time, counted after the first 3 ms. The queue is looked at before
// the clock, so output that has just drained still counts as sent.
bool TKmxLink::WaitSent(int n)
{
    Delay(3);
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (stopFlag_ || !port_)
            return false;
        if (port_->OutCount() == 0)
            return true;
        if (t.elapsed() >= qint64(n) * Timing.SentMsPerByte)
            return false;
        Delay(1);
    }
}

// Waits for at least n bytes in the input with the same scheme as WaitSent; bytes beyond n stay
// there for the next read.
bool TKmxLink::WaitReceived(int n)
{
    Delay(3);
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (stopFlag_ || !port_)
            return false;
        if (port_->InCount() >= n)
            return true;
        if (t.elapsed() >= qint64(n) * Timing.ReceivedMsPerByte)
            return false;
        Delay(1);
    }
}

// One request and its reply. Failed means the exchange may be repeated; Bad means the reply
// announces more data than allowed, and the callers' retry loops give up on it at once.
TKmxLink::TResult TKmxLink::Transact(const TKmxHeader &request)
{
    if (stopFlag_ || !port_)
        return TResult::Failed;
    // Drops what is left of an earlier, late or broken reply, which would otherwise be read as the
    // start of this one.
    port_->ClearInput();
    const auto frame = MakeKmxRequest(address_, request);
    if (!port_->Send(frame.data(), int(frame.size())))
        return TResult::Failed;
    // The result is not needed: if the request did not go out, the wait for the reply runs out and
    // reports the failure.
    WaitSent(kKmxFrameSize);
    if (!WaitReceived(kKmxFrameSize))
        return TResult::Failed;
    std::uint8_t got[kKmxFrameSize];
    if (port_->Read(got, kKmxFrameSize) != kKmxFrameSize)
        return TResult::Failed;
    const TKmxReplyCheck check = CheckKmxReply(got, address_, request.Block, reply_);
    if (check == TKmxReplyCheck::DataTooLong) {
        Say(QStringLiteral("ответ прибора объявляет %1 байт данных (не более %2)").arg(reply_.DataLength).arg(kKmxMaxData));
        return TResult::Bad;
    }
    if (check != TKmxReplyCheck::Ok) {
        LinkLog()->debug("Kmx-24: reply to command {} block {} not taken: {}", request.Command, request.Block,
                         KmxReplyCheckText(check).toStdString());
        return TResult::Failed;
    }
    // Cleared even when no data follows, so the bytes of the previous block cannot be added a
    // second time.
    replyData_.clear();
    const int length = int(reply_.DataLength);
    if (length > 0) {
        if (!WaitReceived(length))
            return TResult::Failed;
        replyData_.resize(length);
        if (port_->Read(reinterpret_cast<std::uint8_t *>(replyData_.data()), length) != length)
            return TResult::Failed;
    }
    return TResult::Ok;
}

// Walks the recorder's list by time: each request carries the time of the entry received last, and
// kmxEnd closes the list. For kmxCurrent a single entry is read. On false the entries taken so far
// stay in the list.
bool TKmxLink::ReadList(std::uint32_t command, std::vector<TKmxListEntry> &list)
{
    reply_ = TKmxHeader();
    for (;;) {
        // Bounds the loop against a recorder that never answers kmxEnd. Entries already in the
        // list when the call starts count too.
        if (list.size() >= std::size_t(kKmxMaxList)) {
            Say(QStringLiteral("список записей прибора длиннее %1, остальные не прочитаны").arg(kKmxMaxList));
            return false;
        }
        TKmxHeader request;
        request.Command = command;
        // Taken before the attempts, so each retry asks for the same entry even if a failed
        // exchange has changed reply_.
        request.Time = reply_.Time;
        request.Block = 0;
        request.Part = command == kmxCurrent ? 0 : 1;
        TResult r = TResult::Failed;
        for (int attempt = 0; attempt < Timing.Attempts && !stopFlag_; ++attempt) {
            // The number of entries is not known ahead, so the bar runs in steps of 10 and starts
            // over: 80, 90, 0.
            SetProgress(progress_ + 10 >= 100 ? 0 : progress_ + 10);
            r = Transact(request);
            if (r != TResult::Failed)
                break;
            Delay(Timing.RetryPauseMs);
        }
        if (r != TResult::Ok)
            return false;
        if (reply_.Status == kmxEnd)
            return true;
        TKmxListEntry entry;
        entry.Header = reply_;
        entry.Text = KmxEntryText(reply_);
        list.push_back(entry);
        if (command == kmxCurrent)
            return true;
    }
}

// Appends the blocks of one part to dest, at most capacity bytes. Complete means the last block
// came, Incomplete that the recorder stopped answering, ended early or the user stopped, and Bad
// that the reply cannot be accepted and has been reported.
TKmxRead TKmxLink::ReadRecordData(const TKmxListEntry &entry, std::uint32_t part, QByteArray &dest, int capacity)
{
    // Read as signed, so a count above 0x7FFFFFFF is negative and, like 0, gives Complete with
    // dest untouched.
    const std::int32_t entryBlocks = std::int32_t(entry.Header.BlockCount);
    if (entryBlocks <= 0)
        return TKmxRead::Complete;
    TKmxHeader request;
    request.Command = entry.Kind();
    request.Time = entry.Header.Time;
    request.Part = part;
    request.Block = 0;
    for (;;) {
        // Uses the count from the list entry, since no reply has come before the first block:
        // block 3 of 4 shows 75. The 64-bit product keeps large block numbers from overflowing.
        SetProgress(int(qint64(request.Block) * 100 / entryBlocks));
        TResult r = TResult::Failed;
        for (int attempt = 0; attempt < Timing.Attempts && !stopFlag_; ++attempt) {
            r = Transact(request);
            if (r != TResult::Failed)
                break;
            Delay(Timing.RetryPauseMs);
        }
        if (r == TResult::Bad)
            return TKmxRead::Bad;
        if (r != TResult::Ok || reply_.Status == kmxEnd)
            return TKmxRead::Incomplete;
        const std::int32_t replyBlocks = std::int32_t(reply_.BlockCount);
        // The block count is limited as well as the bytes, because blocks without data never fill
        // the buffer and the loop could otherwise run on almost without end.
        if (!WithinBuffer(dest.size(), replyData_.size(), capacity) || replyBlocks > capacity) {
            Say(QStringLiteral("блоки записи %1 (часть %2) не помещаются в %3 байт").arg(entry.Text).arg(part).arg(capacity));
            return TKmxRead::Bad;
        }
        dest.append(replyData_);
        ++request.Block;
        // Block has already moved on: with 3 blocks announced, the loop ends once block 2 is in
        // and Block is 3.
        if (std::int64_t(request.Block) >= replyBlocks)
            return TKmxRead::Complete;
    }
}

// Stored records come as one block of data with a checksum; a current record comes as a table and
// then the samples of each channel in it. The record is usable only when the result is true.
bool TKmxLink::ReadRecord(const TKmxListEntry &entry, TKmxRecord &record)
{
    QString error;
    if (entry.Kind() == kmxStoredA || entry.Kind() == kmxStoredB) {
        QByteArray data;
        if (ReadRecordData(entry, 0, data, kKmxStoredSize) != TKmxRead::Complete)
            return false;
        // A shorter record is filled with zeros to its full size before the checksum is tested.
        // ReadRecordData keeps the data within that size, so the difference is never negative.
        data.append(QByteArray(kKmxStoredSize - data.size(), '\0'));
        if (!KmxStoredChecksumOk(data)) {
            Say(QStringLiteral("запись %1: неверная контрольная сумма, не записана").arg(entry.Text));
            return false;
        }
        if (!DecodeKmxStoredRecord(data, record, error)) {
            Say(QStringLiteral("запись %1 не записана: %2").arg(entry.Text, error));
            return false;
        }
        return true;
    }
    if (entry.Kind() != kmxCurrent) {
        Say(QStringLiteral("запись %1: неизвестный вид записи %2").arg(entry.Text).arg(entry.Kind()));
        return false;
    }
    QByteArray tableBytes;
    // Part 0 of a current record is its table; the samples are then asked for with the channel
    // number as the part.
    if (ReadRecordData(entry, 0, tableBytes, kKmxTableSize) != TKmxRead::Complete)
        return false;
    tableBytes.append(QByteArray(kKmxTableSize - tableBytes.size(), '\0'));
    TKmxCurrentTable table;
    if (!DecodeKmxCurrentTable(tableBytes, table, error)) {
        Say(QStringLiteral("запись %1 не записана: %2").arg(entry.Text, error));
        return false;
    }
    std::vector<QByteArray> samples;
    for (const TKmxTableChannel &c : table.Channels) {
        QByteArray s;
        const TKmxRead r = ReadRecordData(entry, std::uint32_t(c.Number), s, kKmxSampleBuffer);
        // Bad has been reported where it arose and a stop is the user's own wish, so only a reply
        // that failed to come needs a message here.
        if (r != TKmxRead::Complete) {
            if (r == TKmxRead::Incomplete && !stopFlag_)
                Say(QStringLiteral("запись %1: отсчёты канала %2 не получены, замер не записан").arg(entry.Text).arg(c.Number));
            return false;
        }
        // Brings each channel to the same buffer size, whatever number of bytes the recorder sent.
        s.append(QByteArray(kKmxSampleBuffer - s.size(), '\0'));
        samples.push_back(s);
    }
    if (!MakeKmxCurrentRecord(table, samples, record, error)) {
        Say(QStringLiteral("запись %1 не записана: %2").arg(entry.Text, error));
        return false;
    }
    return true;
}

QString KmxEntryText(const TKmxHeader &header)
{
    const TDateTime when = KmxSecondsToDateTime(header.Time);
    QString text = DateToStrShort(when) + u' ' + TimeToStrLong(when);
    if (header.Command == kmxCurrent)
        text += QStringLiteral(" (800 lines)");
    return text;
}

// Tells whether the machine unit already has a measurement at that second. Without a unit, or when
// the search fails, the answer is false.
bool KmxArchiveHasMoment(TAgregatDBLevel *agregat, TDateTime when)
{
    if (!agregat)
        return false;
    // The filter is changed for the search only. Exceptions are caught below, so the line that
    // restores it is reached in that case too.
    const std::uint16_t saved = agregat->SetFilter(1);
    bool found = false;
    try {
        agregat->EnsureChildren();
        // Times are fractions of a day, so two equal moments may differ in their last bits;
        // rounding to whole seconds makes them compare equal (0.5 gives 43200).
        const long long second = std::llround(when * 86400.0);
        for (int i = 0; agregat->Children && i < agregat->Children->Count() && !found; ++i) {
            auto *z = dynamic_cast<TZamerDBLevel *>(agregat->Children->Objects(i));
            found = z && std::llround(z->DateTime * 86400.0) == second;
        }
    } catch (...) {
        LogCaught("KmxArchiveHasMoment");
    }
    agregat->SetFilter(saved);
    return found;
}

// Creates the file, fills it, closes it and then adds it to the archive tree as a level.
// CreateFailed means there is no file; Failed covers the later steps and a missing machine unit.
TKmxWrite WriteKmxRecord(TAgregatDBLevel *agregat, const TKmxRecord &record)
{
    if (!agregat)
        return TKmxWrite::Failed;
    try {
        RestoreProgramDir();
    } catch (...) {
        LogCaught("WriteKmxRecord: program directory");
    }
    const TDateTime t = KmxSecondsToDateTime(record.Time);
    const int channels = agregat->GetChannelCount();
    const QString fileName = MakeZamerFileName(agregat->DiskPath(), QLatin1Char('M'), t);
    std::unique_ptr<TZamerFile> file;
    try {
        // The channel count is stored in one byte, hence the clamp to 0..255.
        file = TZamerFile::CreateNew(fileName, std::uint8_t(std::clamp(channels, 0, 255)));
    } catch (...) {
        LogCaught("WriteKmxRecord: creating the measurement file");
    }
    if (!file)
        return TKmxWrite::CreateFailed;
    bool written = false;
    try {
        file->Hold();
        TZamerTitle title = file->GetTitle();
        DateToZamerDate(title.Date, t);
        TimeToZamerTime(title.Time, t);
        file->SetTitle(title);
        TZamerParams params = file->GetParams();
        params.TypeMask = 2;
        params.PassportMask = 1;
        params.Volume = 100;
        params.SyncMask = 4;
        params.UnitsMask = 2;
        params.TachoMask = 2;
        params.MassesMask = 1;
        params.PlanesMask = 1;
        // These three values depend on whether the record is a current or a stored one; the
        // parameters above are the same for both.
        params.FMax = record.Current ? 1000 : 200;
        params.DFMax = record.Current ? 2500 : 2000;
        params.Samples = record.Current ? 2048 : 128;
        for (const TKmxChannel &c : record.Channels) {
            // Channels count from 1. One the machine unit does not have is left out, and the
            // others are still written.
            if (c.Number < 1 || c.Number > channels) {
                LinkLog()->warn("Kmx-24: channel {} of the record is beyond the machine unit's {} channels, left out", c.Number, channels);
                continue;
            }
            TZamerChannelHeader h;
            file->GetChannelHeader(c.Number, h);
            h.Date = title.Date;
            h.Time = title.Time;
            double peak = 0;
            for (double v : c.Samples)
                peak = std::max(peak, std::fabs(v));
            h.Peak = peak;
            h.XFirst = 0;
            // The step comes in milliseconds and is stored in seconds: 0.5 becomes 0.0005, and
            // 2048 samples end at 2047 * 0.0005 = 1.0235.
            h.DX = c.StepMs / 1000.0;
            // Converted to double before the subtraction, as the unsigned size would wrap for a
            // channel without samples.
            h.XLast = (double(c.Samples.size()) - 1) * h.DX;
            h.PointCount = std::int32_t(c.Samples.size());
            h.SignalType = c.SignalType;
            h.Units = c.Units;
            h.Skz = c.Rms;
            file->SetChannelHeader(c.Number, h);
            // The length is passed in bytes, not in samples.
            if (!c.Samples.empty())
                file->WriteSamples(c.Number, c.Samples.data(), std::int32_t(c.Samples.size() * sizeof(double)));
        }
        file->SetParams(params);
        file->SetTechParam(70, record.Value);
        TZamerInfo info = file->GetInfo();
        info.State = std::int16_t(KmxAlarmState(record.AlarmClass));
        file->SetInfo(info);
        file->Release();
        written = true;
    } catch (...) {
        LogCaught("WriteKmxRecord");
    }
    // The file object goes first, so the file is no longer held when it is removed or opened as a
    // level by name.
    file.reset();
    if (!written) {
        // A file written only in part must not stay in the archive folder, where it could pass for
        // a measurement.
        QFile::remove(fileName);
        return TKmxWrite::Failed;
    }
    std::unique_ptr<TDBLevel> level;
    try {
        level = std::make_unique<TZamerDBLevel>(agregat, fileName);
    } catch (...) {
        LogCaught("WriteKmxRecord: the new measurement level");
        return TKmxWrite::Failed;
    }
    // Ownership of the level passes to AdoptChild; the record counts as written only when the tree
    // has taken it.
    return AdoptChild(agregat, std::move(level), fileName) ? TKmxWrite::Written : TKmxWrite::Failed;
}

int KmxComPortSetting() { return MainIni ? MainIni->ReadInteger(kSection, QStringLiteral("ComPort"), 0) : 0; }

void SaveKmxComPortSetting(int position)
{
    if (MainIni && !MainIni->WriteInteger(kSection, QStringLiteral("ComPort"), position))
        LinkLog()->warn("Kmx-24: the port choice could not be written to {}", MainIni->FileName().toStdString());
}

// A value outside 1..65535 in the settings is replaced by the default port, so callers need no
// check of their own.
int KmxTcpPortSetting()
{
    const int port = MainIni ? MainIni->ReadInteger(kSection, QStringLiteral("TcpPort"), kKmxDefaultTcpPort) : kKmxDefaultTcpPort;
    return port >= 1 && port <= 65535 ? port : kKmxDefaultTcpPort;
}

// Kept in the description file of each machine unit and not in the program settings, so every unit
// can have its own recorder address.
QString KmxHostSetting(TAgregatDBLevel *agregat)
{
    if (!agregat)
        return QStringLiteral("127.0.0.1");
    return TIniFile(agregat->DescriptionFile()).ReadString(kSection, QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
}

void SaveKmxHostSetting(TAgregatDBLevel *agregat, const QString &host)
{
    if (!agregat)
        return;
    TIniFile ini(agregat->DescriptionFile());
    if (!ini.WriteString(kSection, QStringLiteral("IP"), host))
        LinkLog()->warn("Kmx-24: the host address could not be written to {}", ini.FileName().toStdString());
}

bool KmxHostTextValid(const QString &text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() > 4)
        return false;
    for (const QString &p : parts) {
        bool ok = false;
        p.toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}
