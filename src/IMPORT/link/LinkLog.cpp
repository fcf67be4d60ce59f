#include "IMPORT/link/LinkLog.h"

#include "IMPORT/link/LinkParams.h"
#include "core/Log.h"
#include "core/Settings.h"

#include <QFileInfo>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <thread>

namespace {

struct TLinkLogState {
    std::shared_ptr<spdlog::logger> logger;
    // The logger's one sink: it switches files under its own lock while the logger's thread writes.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> file;
    // A pool of its own, so no other logger's set-up can replace the thread it writes on.
    std::shared_ptr<spdlog::details::thread_pool> pool;
    QString path;
};

TLinkLogState &State()
{
    static TLinkLogState state;
    if (!state.logger) {
        state.pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        state.file = std::make_shared<spdlog::sinks::dist_sink_mt>();
        state.logger = std::make_shared<spdlog::async_logger>("link", state.file, state.pool,
                                                              spdlog::async_overflow_policy::block);
        state.logger->set_level(spdlog::level::trace);
        state.logger->flush_on(spdlog::level::warn);
    }
    return state;
}

}  // namespace

std::shared_ptr<spdlog::logger> LinkLog() { return State().logger; }

bool OpenLinkLog(const QString &path)
{
    TLinkLogState &s = State();
    const QString iniDir = IniDir.isEmpty() ? MakeIniDir(LinkProgramDir()) : IniDir;
    const QString file = path.isEmpty() ? QFileInfo(ProgramLogPath(iniDir)).absolutePath() + QStringLiteral("/link.log") : path;
    if (file == s.path)
        return true;
    try {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.toStdString(), false);
        sink->set_pattern("%H:%M:%S.%e %v");
        s.logger->flush();
        s.file->set_sinks({sink});
        s.path = file;
        return true;
    } catch (const spdlog::spdlog_ex &e) {
        ProgramLog().warn("link trace {} cannot be opened: {}", file.toStdString(), e.what());
        return false;
    }
}

void FlushLinkLog()
{
    // The logger's thread writes what is queued; once the queue is empty and the one message
    // it may still hold is written (the sink's lock), the file is flushed directly.
    TLinkLogState &s = State();
    for (int i = 0; i < 2000 && s.pool->queue_size() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    s.file->flush();
}

QString LinkLogPath() { return State().path; }

std::string LinkHex(std::span<const std::uint8_t> bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    const std::size_t shown = std::min<std::size_t>(bytes.size(), 32);
    std::string text;
    text.reserve(shown * 3 + 24);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    if (shown < bytes.size())
        text += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}
