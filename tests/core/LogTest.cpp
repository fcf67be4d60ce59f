/*
 * Checks what the program log records for caught exceptions, missing hooks and unregistered
 * dialogs, and where its file is placed. A capture object adds a sink to the log for as long as it
 * lives, the test makes something happen, and the captured text is searched for the expected line.
 * The sinks and the Qt message handler belong to the whole process, so each test that changes them
 * undoes it.
 */
#include "core/Log.h"

#include "platform/Abort.h"
#include "platform/DialogSeam.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// Collects what the program log writes while it exists.
class TLogCapture {
public:
    TLogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_))
    {
        // Level and message only: a time stamp would make the expected lines impossible to write
        // down.
        sink_->set_pattern("[%l] %v");
        AddProgramLogSink(sink_);
    }
    // The sink must leave the log before text_ is destroyed, or later messages would go to a dead
    // stream.
    ~TLogCapture() { RemoveProgramLogSink(sink_); }
    std::string Text() const { return text_.str(); }

private:
    // Declared before sink_, which keeps a reference to it: members are built in this order and
    // destroyed in reverse.
    std::ostringstream text_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Not derived from std::exception, so it has no text to log.
struct TOddThrow {};

TEST(ProgramLog, CaughtExceptionsLeaveTheirContextAndText)
{
    struct Case {
        const char *name;
        std::function<void()> raise;
        const char *expected;
    } cases[] = {
        {"std::exception", [] { throw std::runtime_error("disk gone"); }, "[error] Loading: disk gone"},
        {"no std::exception", [] { throw TOddThrow(); }, "[error] Loading: an exception of unknown type"},
        {"an int", [] { throw 42; }, "[error] Loading: an exception of unknown type"},
        {"silent abort", [] { Abort(); }, "[debug] Loading: aborted"},
    };
    for (const Case &c : cases) {
        // A new capture for each row, so a line from an earlier row cannot satisfy this one.
        TLogCapture log;
        try {
            c.raise();
        } catch (...) {
            // Gets only the context; the exception is the one being handled, so the call belongs
            // inside the catch block. An abort is logged at debug level, not as an error.
            LogCaught("Loading");
        }
        EXPECT_NE(log.Text().find(c.expected), std::string::npos) << c.name << ": " << log.Text();
    }
}

// Rethrowing with no exception in flight would end the program, so this case has to be recognised
// first.
TEST(ProgramLog, OutsideACatchBlockSaysSo)
{
    TLogCapture log;
    LogCaught("Nowhere");
    EXPECT_NE(log.Text().find("Nowhere: no exception"), std::string::npos) << log.Text();
}

// An empty function gives false and a warning with its name; an installed one gives true and logs
// nothing.
TEST(ProgramLog, AHookNobodyInstalledIsLogged)
{
    TLogCapture log;
    std::function<void()> missing;
    std::function<void()> present = [] {};
    EXPECT_FALSE(HookInstalled(missing, "MissingHook"));
    EXPECT_TRUE(HookInstalled(present, "PresentHook"));
    EXPECT_NE(log.Text().find("[warning] MissingHook was asked for but nobody installed it"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("PresentHook"), std::string::npos) << log.Text();
}

TEST(ProgramLog, AnUnregisteredDialogIsLoggedThroughQtMessages)
{
    RouteQtMessagesToProgramLog();
    TLogCapture log;
    TDialogRequest request{QStringLiteral("NoSuchDialogForTheLog"), {}};
    // The caller sees the same answer as when the user cancels, so only the log tells the two
    // apart.
    EXPECT_EQ(RunDialog(request), mrCancel);
    // A null handler brings back the default one of Qt.
    qInstallMessageHandler(nullptr);
    EXPECT_NE(log.Text().find("[warning] dialog \"NoSuchDialogForTheLog\" was asked for but nobody registered it"), std::string::npos)
        << log.Text();
}

// The log goes into the parent of the settings folder, whether or not the path ends in a slash.
TEST(ProgramLog, TheFileLiesBesideTheSettingsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString iniDir = dir.path() + QStringLiteral("/bin/INI/");
    EXPECT_EQ(ProgramLogPath(iniDir), dir.path() + QStringLiteral("/bin/Keltor.log"));
    EXPECT_EQ(ProgramLogPath(dir.path() + QStringLiteral("/bin/INI")), dir.path() + QStringLiteral("/bin/Keltor.log"));

    // A place that cannot hold the file (a file where its folder would be) leaves the log on stderr.
    QFile blocker(dir.path() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(OpenProgramLog(dir.path() + QStringLiteral("/blocker/INI/")));

    ASSERT_TRUE(QDir().mkpath(iniDir));
    ASSERT_TRUE(OpenProgramLog(iniDir));
    try {
        throw std::runtime_error("written to the file");
    } catch (...) {
        LogCaught("FileCase");
    }
    // Log lines may still be buffered, so they are flushed before the file is read.
    ProgramLog().flush();
    qInstallMessageHandler(nullptr);
    QFile f(ProgramLogPath(iniDir));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("[error] FileCase: written to the file")) << text.constData();
}

}  // namespace
