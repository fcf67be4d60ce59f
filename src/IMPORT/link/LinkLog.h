#pragma once
// The link trace: every frame sent to a device and every reply, with the results, goes to the
// logger named "link", which writes the file link.log beside the program log on its own thread.
#include <QString>
#include <cstdint>
#include <memory>
#include <span>
#include <spdlog/logger.h>

// The "link" logger; until OpenLinkLog it has no sink and drops everything.
std::shared_ptr<spdlog::logger> LinkLog();
// Sends the trace to that file (appending); an empty path takes the default, link.log beside the
// program log. False when the file cannot be opened (the trace then stays silent).
bool OpenLinkLog(const QString &path = {});
// Writes everything queued so far (tests read the file afterwards).
void FlushLinkLog();
// The path of the open trace file; empty when none is open.
QString LinkLogPath();

// "Mv# 01 ..." hexadecimal text of at most the first 32 bytes, with the length when cut.
std::string LinkHex(std::span<const std::uint8_t> bytes);
