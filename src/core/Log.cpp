/*
 * Keeps one spdlog logger whose only sink is a fan-out; stderr, the log file and extra sinks are
 * attached to and taken out of that fan-out, so the logger object stays the same for the whole
 * run. The first call of Log() builds it. OpenProgramLog adds the file and redirects Qt's
 * messages, which then go through ProgramLog() like the lines of LogCaught and LogMissingHook.
 */
#include "core/Log.h"

#include "platform/Abort.h"

#include <QDir>
#include <QtGlobal>
#include <cstdlib>
#include <QFileInfo>
#include <chrono>
#include <exception>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <string>

namespace {

struct TProgramLog {
    std::shared_ptr<spdlog::sinks::dist_sink_mt> Outputs = std::make_shared<spdlog::sinks::dist_sink_mt>();
    // The file sink now attached, kept so that a second OpenProgramLog can take it out; null until
    // a file has been opened.
    std::shared_ptr<spdlog::sinks::sink> FileSink;
    std::shared_ptr<spdlog::logger> Logger;

    TProgramLog()
    {
        auto err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        err->set_level(spdlog::level::warn);
        Outputs->add_sink(err);
        Logger = std::make_shared<spdlog::logger>("keltor", Outputs);
        // The logger lets debug through and each sink narrows that by its own level, so a debug
        // line reaches only an added sink that accepts it.
        Logger->set_level(spdlog::level::debug);
        Logger->flush_on(spdlog::level::warn);
        Logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %v");
        // spdlog's periodic flush_every reaches registered loggers only.
        spdlog::register_logger(Logger);
    }
};

TProgramLog &Log()
{
    static TProgramLog log;
    return log;
}

}  // namespace

spdlog::logger &ProgramLog() { return *Log().Logger; }

QString ProgramLogPath(const QString &iniDir)
{
    QString d = QDir::fromNativeSeparators(iniDir);
    // QFileInfo takes "/k/INI/" as a path inside INI; without the slash, "/k/INI" has the parent
    // "/k" and the result is "/k/Keltor.log".
    while (d.endsWith(u'/'))
        d.chop(1);
    const QFileInfo info(d);
    return QDir(info.absolutePath()).filePath(QStringLiteral("Keltor.log"));
}

bool OpenProgramLog(const QString &iniDir)
{
    TProgramLog &log = Log();
    const QString path = ProgramLogPath(iniDir);
    try {
        // Throws when the file cannot be opened. This happens before the old sink is removed, so a
        // failed second call leaves the earlier log file in use.
        auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.toStdString(), false);
        file->set_level(spdlog::level::info);
        if (log.FileSink)
            log.Outputs->remove_sink(log.FileSink);
        log.FileSink = file;
        log.Outputs->add_sink(file);
        // The fan-out hands a pattern only to the sinks it holds at that moment, so it is set
        // again for the new file.
        log.Logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %v");
        RouteQtMessagesToProgramLog();
        // Warnings and errors reach the file at once; the rest within a few seconds.
        spdlog::flush_every(std::chrono::seconds(3));
        log.Logger->info("Keltor started, log {}", path.toStdString());
        return true;
    } catch (const std::exception &e) {
        log.Logger->warn("log file {} cannot be opened: {}", path.toStdString(), e.what());
        return false;
    }
}

void RouteQtMessagesToProgramLog()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        spdlog::level::level_enum level = spdlog::level::debug;
        switch (type) {
        case QtDebugMsg: level = spdlog::level::debug; break;
        case QtInfoMsg: level = spdlog::level::info; break;
        case QtWarningMsg: level = spdlog::level::warn; break;
        case QtCriticalMsg: level = spdlog::level::err; break;
        case QtFatalMsg: level = spdlog::level::critical; break;
        }
        const char *category = context.category && qstrcmp(context.category, "default") != 0 ? context.category : nullptr;
        if (category)
            ProgramLog().log(level, "[{}] {}", category, text.toStdString());
        else
            ProgramLog().log(level, "{}", text.toStdString());
        if (type == QtFatalMsg) {
            ProgramLog().flush();
            std::abort();
        }
    });
}

void AddProgramLogSink(const std::shared_ptr<spdlog::sinks::sink> &sink) { Log().Outputs->add_sink(sink); }

// Sinks are compared by pointer: pass the same object that was added.
void RemoveProgramLogSink(const std::shared_ptr<spdlog::sinks::sink> &sink) { Log().Outputs->remove_sink(sink); }

void LogCaught(std::string_view context) noexcept
{
    try {
        std::string what = "an exception of unknown type";
        bool aborted = false;
        // Rethrowing lets the handlers below sort the exception by type. Outside a catch block the
        // pointer is null and must not be rethrown. The outer try keeps a failing log from ending
        // the program through noexcept.
        if (std::exception_ptr e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const EAbort &) {
                aborted = true;
            } catch (const std::exception &x) {
                what = x.what();
            } catch (...) {
            }
        } else {
            what = "no exception";
        }
        if (aborted)
            ProgramLog().debug("{}: aborted", context);
        else
            ProgramLog().error("{}: {}", context, what);
    } catch (...) {
        // The log itself failed (out of memory, a closed stream): nothing more can be done here.
    }
}

void LogMissingHook(std::string_view hook) noexcept
{
    try {
        ProgramLog().warn("{} was asked for but nobody installed it", hook);
    } catch (...) {
        // As in LogCaught: a failing log has nowhere to report to.
    }
}
