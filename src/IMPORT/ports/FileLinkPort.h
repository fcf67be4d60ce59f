#pragma once
// The dump-file port: answers link commands from a folder of files that hold what a device
// sent: info.bin for the identification, <address>.bin for a record read, 0.bin for every
// other command.
#include "IMPORT/ports/LinkPort.h"

#include <QFile>
#include <QString>
#include <memory>

class TFileLinkPort : public TLinkPort {
public:
    ~TFileLinkPort() override;
    std::int32_t Open(const TLinkParams &params) override;
    void Close() override;
    std::int32_t Command(const std::uint8_t *frame, std::uint8_t *reply, int replyLength) override;
    std::int32_t Write(const std::uint8_t *data, int length) override;
    std::int32_t Read(std::uint8_t *buffer, int length) override;
    void SelectRecord(int command, std::uint32_t record) override;
    virtual QString DumpFileName() const;

    QString Dir;
    std::uint32_t ReadPos = 0;
    std::int32_t RecordNumber = 0;  // -1: the identification file
    std::uint32_t LastCommand = 0;

private:
    void CloseFile();
    std::unique_ptr<QFile> file_;
    std::uint32_t lastRecord_ = 0;
};
