// The rule library as the program meets it: loaded with dlopen, its entry points found by name,
// nothing of it linked into this test.
#include "rules/Verdix.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Owns the loaded library and its entry points. The pointer types come from the header through
// decltype, which does not evaluate its operand and so creates no link-time reference. RTLD_NOW
// makes unresolved symbols fail at load instead of at the first call.
struct TLoadedLibrary {
    void *handle = dlopen(VERDIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    decltype(&::InitRule) Init = nullptr;
    decltype(&::DoneRule) Done = nullptr;
    decltype(&::EditRule) Edit = nullptr;
    decltype(&::RunRule) Run = nullptr;
    decltype(&::AddVars) Add = nullptr;
    decltype(&::RuleOutputState) OutputState = nullptr;

    TLoadedLibrary()
    {
        // After a failed load the pointers stay null, and the test asserts on the handle before it
        // uses them.
        if (!handle)
            return;
        Init = reinterpret_cast<decltype(Init)>(dlsym(handle, "InitRule"));
        Done = reinterpret_cast<decltype(Done)>(dlsym(handle, "DoneRule"));
        Edit = reinterpret_cast<decltype(Edit)>(dlsym(handle, "EditRule"));
        Run = reinterpret_cast<decltype(Run)>(dlsym(handle, "RunRule"));
        Add = reinterpret_cast<decltype(Add)>(dlsym(handle, "AddVars"));
        OutputState = reinterpret_cast<decltype(OutputState)>(dlsym(handle, "RuleOutputState"));
    }
    // The entry points are invalid once this has run. In the test the library object is declared
    // first and so destroyed last, after the variable lists that the library filled.
    ~TLoadedLibrary()
    {
        if (handle)
            dlclose(handle);
    }
};

// Returns void because ASSERT_TRUE needs it; a failed assertion leaves this helper but not the
// calling test.
void WriteFile(const QString &path, const QString &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringEncoder("windows-1251").encode(text));
}

QString ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QStringDecoder("windows-1251").decode(f.readAll()) : QString();
}

TEST(LoadedRuleLibrary, EntryPointsByNameWithTheirResults)
{
    TLoadedLibrary lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    ASSERT_TRUE(lib.Init && lib.Done && lib.Edit && lib.Run && lib.Add && lib.OutputState);

    QTemporaryDir dir;
    const QString rule = dir.filePath(QStringLiteral("main.rul")), out = dir.filePath(QStringLiteral("userdiag.txt"));
    WriteFile(rule, QStringLiteral("Сумма := 3 ПИШИТЕКСТ 'итог ' ПИШИ Сумма * 2 ЕСЛИ Сумма > 2 ТО ПРАВИЛО := ИСТИНА КОНЕЦЕСЛИ"));
    WriteFile(out, QString());
    QObject *owner = QCoreApplication::instance();

    struct TCase {
        const char *what;
        QObject *owner;
        QString outFile;
        bool keep;
        int result;
    } cases[] = {
        {"no owner", nullptr, out, true, -1},
        {"an output file that is not there, to be deleted", owner, dir.filePath(QStringLiteral("none.txt")), false, -2},
        {"a kept output file", owner, out, true, 0},
    };
    // The whole call sequence runs even after a refused Init, so the other entry points must cope
    // with having no open context.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lib.Init(c.owner, nullptr, rule, c.outFile, QString(), c.keep, 0, 0, 0, 1), c.result);
        lib.Run();
        TVarList vars;
        lib.Add(&vars);
        EXPECT_EQ(lib.OutputState(), 0);
        lib.Done();
        EXPECT_EQ(vars.IndexOf(QStringLiteral("Сумма")) >= 0, c.result == 0);  // only an open context collects
    }
    // The first two cases write nothing, so the file holds one run's text: 3 * 2 gives 6, padded
    // with spaces.
    EXPECT_EQ(ReadFile(out), QStringLiteral("итог 6       "));

    // A deleted output file receives nothing, and the caller is told so.
    ASSERT_EQ(lib.Init(owner, nullptr, rule, out, QString(), false, 0, 0, 0, 1), 0);
    lib.Run();
    // The state has to be read before Done, which sets it back to 0.
    EXPECT_EQ(lib.OutputState(), 1);
    lib.Done();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(lib.OutputState(), 0);
}

}  // namespace
