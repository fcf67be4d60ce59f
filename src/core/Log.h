#pragma once
// The program log: one spdlog logger ("keltor") for the whole program. Until OpenProgramLog it
// writes warnings to stderr; after it, everything from info up also goes to the log file beside the
// settings folder. Other loggers of the program (the link trace) add their own file beside it.
#include <QString>
#include <memory>
#include <string_view>

namespace spdlog {
class logger;
namespace sinks {
class sink;
}
}  // namespace spdlog

// The program logger; always valid, also before OpenProgramLog and in tests.
spdlog::logger &ProgramLog();
// The log file for a settings folder: "Keltor.log" in the folder that holds it (beside INI/).
QString ProgramLogPath(const QString &iniDir);
// Adds the log file for the settings folder (appended to); false when it cannot be opened, the
// log then stays on stderr.
bool OpenProgramLog(const QString &iniDir);
// Extra outputs of the program log (tests read what was logged; the link trace can mirror it).
void AddProgramLogSink(const std::shared_ptr<spdlog::sinks::sink> &sink);
void RemoveProgramLogSink(const std::shared_ptr<spdlog::sinks::sink> &sink);

// Call inside a catch block that does not let the exception go on: logs the context and the
// current exception's what() when it has one. A silent abort (EAbort) is only a debug line.
void LogCaught(std::string_view context) noexcept;
// A hook or seam that nobody installed was asked for: logs its name.
void LogMissingHook(std::string_view hook) noexcept;
// True when the hook is installed; otherwise logs that it was missing.
template <class F>
bool HookInstalled(const F &hook, std::string_view name) noexcept
{
    if (hook)
        return true;
    LogMissingHook(name);
    return false;
}
// Routes Qt's own messages (qWarning and up) into the program log; the lowest library, which
// cannot see this one, reports through them.
void RouteQtMessagesToProgramLog();
