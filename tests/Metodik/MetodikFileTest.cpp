// The method file and the rule files of the RULES folder.
#include "Metodik/MetodikFile.h"

#include "fixtures/FailedWrites.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A method file "A.MTD" beside its RULES folder, in a temporary folder that goes with the object.
// The path of RULES is made from tmp, so tmp has to be declared first.
struct TRulesFolder {
    QTemporaryDir tmp;
    QString rules = tmp.path() + "/RULES";
    TRulesFolder() { QDir().mkpath(rules); }
    // Opening for writing empties the file, so a second call with the same name replaces the rule.
    // The text is stored in the ANSI code page, as the reader expects it.
    void Rule(const QString &file, const QString &text) const
    {
        QFile f(rules + "/" + file);
        f.open(QIODevice::WriteOnly);
        f.write(StringToAnsi(text));
    }
    QString Text(const QString &file) const
    {
        QFile f(rules + "/" + file);
        f.open(QIODevice::ReadOnly);
        return AnsiToString(f.readAll());
    }
    // Writes the method as raw text, past WriteMetodikFile, so that the reader also meets keys and
    // values the writer would not produce.
    void Mtd(const QString &text) const
    {
        QFile f(tmp.path() + "/A.MTD");
        f.open(QIODevice::WriteOnly);
        f.write(StringToAnsi(text));
    }
    QString MtdPath() const { return tmp.path() + "/A.MTD"; }
};

// One number serves as both kind and point count. Name is not set, so a name found after reading
// can only come from the rule file.
TRulesInfo Rule(const QString &file, int level, std::array<std::uint8_t, 4> map, const QString &marka)
{
    TRulesInfo r;
    r.FileName = file;
    r.Kind = r.PointCount = std::uint8_t(level);
    r.PointMap = map;
    r.Marka = marka;
    return r;
}

TEST(MetodikFile, ThreeRulesReadBackWithTheirPointMapsBrandsAndParameters)
{
    TRulesFolder f;
    f.Rule("R1.RUL", ";Подшипник\r\n;1 (Количество точек правила)\r\n");
    f.Rule("R2.RUL", ";Механизм\r\n;2 (Количество точек правила)\r\n");
    f.Rule("R3.RUL", ";Машина\r\n;4 (Количество точек правила)\r\n");
    TMetodik m;
    m.Name = "  Насосы  ";
    // Map entries beyond a rule's point count keep their own position, as in {3, 2, 3, 4} for one
    // point and {2, 4, 3, 4} for two. That is also what a missing key reads as, so whole maps can
    // be compared.
    m.Rules = {Rule("R1.RUL", 1, {3, 2, 3, 4}, "6310"), Rule("R2.RUL", 2, {2, 4, 3, 4}, ""),
               Rule("R3.RUL", 4, {4, 3, 2, 1}, "не определена")};
    m.ShaftCount = 2;
    m.FreqMode = 1;
    m.FreqFrom = {10, 3, 1};
    m.FreqTo = {5, 7, 1};
    m.HarmLevel = 7.5;
    m.Harmonics = {"Лопасти-7.00Г1", "Сеть-50.00", "Пусто-"};
    m.NeedTimeSignal = true;
    m.SigStep = 0.000244;
    m.Envelope = true;
    m.EnvFilter = "1/2";
    m.EnvFrom = "397";
    m.Synchronous = false;
    m.ReportHeader = false;
    ASSERT_TRUE(WriteMetodikFile(f.MtdPath(), m));
    ASSERT_TRUE(WriteMetodikFile(f.MtdPath(), m));  // over an existing file

    const TMetodik back = ReadMetodikFile(f.MtdPath(), f.rules);
    // The blanks around the name are gone after the round trip.
    EXPECT_EQ(back.Name, "Насосы");
    ASSERT_EQ(back.Rules.size(), 3u);
    const QStringList names = {"Подшипник", "Механизм", "Машина"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.Rules[i].Name, names[i]);
        EXPECT_EQ(back.Rules[i].FileName, m.Rules[i].FileName);
        EXPECT_EQ(back.Rules[i].Kind, m.Rules[i].Kind);
        EXPECT_EQ(back.Rules[i].PointCount, m.Rules[i].PointCount);
        EXPECT_EQ(back.Rules[i].PointMap, m.Rules[i].PointMap);
        EXPECT_EQ(back.Rules[i].Marka, m.Rules[i].Marka);
        EXPECT_EQ(back.Rules[i].Number, 0);
    }
    EXPECT_EQ(back.ShaftCount, 2);
    EXPECT_EQ(back.FreqMode, 1);
    EXPECT_EQ(back.FreqFrom, m.FreqFrom);
    EXPECT_EQ(back.FreqTo, m.FreqTo);
    EXPECT_DOUBLE_EQ(back.HarmLevel, 7.5);
    EXPECT_EQ(back.Harmonics, QStringList({"Лопасти-7.00Г1", "Сеть-50.00", "Пусто-"}));
    EXPECT_TRUE(back.NeedTimeSignal);
    EXPECT_DOUBLE_EQ(back.SigStep, 0.000244);
    EXPECT_TRUE(back.Envelope);
    EXPECT_EQ(back.EnvFilter, "1/2");
    EXPECT_EQ(back.EnvFrom, "397");
    EXPECT_FALSE(back.Synchronous);
    EXPECT_FALSE(back.ReportHeader);
    EXPECT_TRUE(back.MethodName);

    // the file itself: Windows-1251, point decimals, the derived upper band edge, yes/no words
    QFile raw(f.MtdPath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_EQ(bytes.count("[Правила]"), 0);  // not UTF-8
    const QString text = AnsiToString(bytes);
    EXPECT_TRUE(text.contains("Правило1Точка1=3\r\n"));
    EXPECT_TRUE(text.contains("УровеньНаличияГармоники=7.5\r\n"));
    EXPECT_TRUE(text.contains("СигналШаг=0.000244\r\n"));
    EXPECT_TRUE(text.contains("СпектрОтсчетов=200.00\r\n"));
    // No field of the method holds this edge. It follows from the lower edge 397 and the filter
    // "1/2".
    EXPECT_TRUE(text.contains("СпектрОгибающейПолосаДо=793\r\n"));
    EXPECT_TRUE(text.contains("СинхронныйСигнал=нет\r\n"));

    // the names come from the rule files: a renamed first line renames the rule in the method
    f.Rule("R2.RUL", ";Редуктор\r\n;2 (Количество точек правила)\r\n");
    EXPECT_EQ(ReadMetodikFile(f.MtdPath(), f.rules).Rules[1].Name, "Редуктор");
}

// Two ways to lose a rule: an empty key ends the list, so C.RUL under key 3 is not reached, while
// a key whose file gives no rule is passed over and the reading goes on.
TEST(MetodikFile, RuleListEndsAtTheFirstEmptyFileKeyAndSkipsUnreadableRules)
{
    TRulesFolder f;
    f.Rule("A.RUL", ";Первое\r\n;1\r\n");
    f.Rule("C.RUL", ";Третье\r\n;1\r\n");
    f.Rule("NOHEAD.RUL", "Если (Ложь)\r\n");
    f.Mtd("[Правила]\r\nПравило1Файл=A.RUL\r\nПравило2Файл=\r\nПравило3Файл=C.RUL\r\n");
    auto rules = ReadMetodikFile(f.MtdPath(), f.rules).Rules;
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].Name, "Первое");
    // Keys left out give the default map, each point to itself, and the brand "нет".
    EXPECT_EQ(rules[0].PointMap, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(rules[0].Marka, "нет");

    // The first three keys fail as a missing file, a file without a header comment and a name with
    // a folder part. A.RUL does exist in RULES, so the third key would bring in a rule if its
    // "../" were simply dropped. Key 4 is still read.
    f.Mtd("[Правила]\r\nПравило1Файл=MISSING.RUL\r\nПравило2Файл=NOHEAD.RUL\r\nПравило3Файл=../A.RUL\r\n"
          "Правило4Файл=C.RUL\r\nПравило4МаркаПодшипника=12345678901234567890\r\n");
    rules = ReadMetodikFile(f.MtdPath(), f.rules).Rules;
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].Name, "Третье");
    // The brand is cut to 15 characters.
    EXPECT_EQ(rules[0].Marka, "123456789012345");
}

TEST(MetodikFile, ValuesThatReadAsTheirDefaultsOrAlternatives)
{
    // Each row gives at most one line of the section, and the other values must come out as
    // defaults. A missing key and an unknown value can differ: without a filter key the width is
    // "1/3", but "1/4" reads as "1". The words are compared with their letter case, so "сигнал"
    // asks for no signal and "Да" turns the synchronous signal off, though it is on by default.
    struct Case {
        const char *requirements;
        bool timeSignal;
        const char *filter;
        bool synchronous;
        double step;
    } cases[] = {
        {"", false, "1/3", true, 0.001},
        {"НеобходимыеСигналы=сигнал\r\n", false, "1/3", true, 0.001},
        {"НеобходимыеСигналы=Сигнал\r\n", true, "1/3", true, 0.001},
        {"СпектрОгибающейФильтр=1/4\r\n", false, "1", true, 0.001},
        {"СпектрОгибающейФильтр=1/2\r\n", false, "1/2", true, 0.001},
        {"СинхронныйСигнал=Да\r\n", false, "1/3", false, 0.001},
        {"СигналШаг=0,002\r\n", false, "1/3", true, 0.001},  // a comma is no number here
        {"СигналШаг=0.002\r\n", false, "1/3", true, 0.002},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requirements);
        TRulesFolder f;
        f.Mtd(QString("[Требования]\r\n") + QString::fromUtf8(c.requirements));
        const TMetodik m = ReadMetodikFile(f.MtdPath(), f.rules);
        EXPECT_EQ(m.NeedTimeSignal, c.timeSignal);
        EXPECT_EQ(m.EnvFilter, c.filter);
        EXPECT_EQ(m.Synchronous, c.synchronous);
        EXPECT_DOUBLE_EQ(m.SigStep, c.step);
    }
    // A method file that does not exist is no error for the reader: it gives a method with default
    // values and no rules.
    TRulesFolder none;
    const TMetodik m = ReadMetodikFile(none.tmp.path() + "/NONE.MTD", none.rules);
    EXPECT_EQ(m.ShaftCount, 1);
    EXPECT_DOUBLE_EQ(m.NonSyncRange, 1);
    EXPECT_DOUBLE_EQ(m.SpcStep, 5);
    EXPECT_TRUE(m.Rules.empty());
}

TEST(MetodikFile, RuleFileHeaderLevels)
{
    // The name is taken from the first line and the level from the second, each just when its line
    // starts with ";". A comment that begins with no number gives level 4, a second line that is
    // no comment gives 0. The two lines are judged apart: "Имя" without ";" leaves the name empty
    // but still lets ";2" set the level.
    struct Case {
        const char *text;
        const char *name;
        int level;
    } cases[] = {
        {"; Имя \r\n; 3 (Количество точек правила)\r\n", "Имя", 3},
        {";Имя\r\n;слово\r\n", "Имя", 4},
        {";Имя\r\nЕсли\r\n", "Имя", 0},
        {"Имя\r\n;2\r\n", "", 2},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TRulesFolder f;
        f.Rule("X.RUL", QString::fromUtf8(c.text));
        TRulesInfo info;
        // Even an empty file counts as read. False is kept for a file that cannot be found.
        ASSERT_TRUE(ReadRuleFileHeader(f.rules, "X.RUL", info));
        EXPECT_EQ(info.Name, c.name);
        EXPECT_EQ(info.Kind, c.level);
        EXPECT_EQ(info.PointCount, c.level);
        EXPECT_EQ(info.Marka, "нет");
    }
    TRulesFolder f;
    TRulesInfo info;
    EXPECT_FALSE(ReadRuleFileHeader(f.rules, "NONE.RUL", info));
    // B is written before A, so the order checked below comes from the listing and not from the
    // order of creation.
    f.Rule("B.RUL", ";Б\r\n;2\r\n");
    f.Rule("A.RUL", ";А\r\n;1\r\n");
    const auto all = ListRuleFiles(f.rules);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].FileName, "A.RUL");
    EXPECT_EQ(all[1].Kind, 2);
}

// An empty string means success and any other text is the failure to show. The extension is added
// by the function, and the blanks around the rule name are dropped.
TEST(MetodikFile, NewRuleFileTextAndRefusals)
{
    TRulesFolder f;
    EXPECT_EQ(WriteNewRuleFile(f.rules, "NEW", "  Новое  ", 2), "");
    EXPECT_EQ(f.Text("NEW.RUL"),
              ";Новое\r\n;2 (Количество точек правила)\r\n\r\nЕсли (Ложь)\r\n     то\r\n\r\n"
              "        ПишиТекст \"Выявлен дефект\"\r\n\r\n     иначе\r\n\r\n"
              "        ПишиТекст \"Дефект не выявлен\"\r\n\r\nКонецЕсли\r\n");
    EXPECT_NE(WriteNewRuleFile(f.rules, "NEW", "Другое", 1), "");
    // Seven characters are ";", the five letters of the name and the "\r". They show that the
    // refused second call left the first text alone.
    EXPECT_EQ(f.Text("NEW.RUL").left(7), ";Новое\r");
    EXPECT_NE(WriteNewRuleFile(f.rules, "../OUT", "Вне", 1), "");
    // One level above RULES is where "../OUT" would have led.
    EXPECT_FALSE(QFile::exists(f.tmp.path() + "/OUT.RUL"));
}

TEST(MetodikFile, RenameKeepsTheTextAfterTheLeadingComments)
{
    // The leading comment lines are replaced by two new header lines, and the rest is kept from
    // the first other line on. In the second row ";внутри" stands after "А", so it belongs to the
    // text and stays. The last line also gets the line end it lacked.
    struct Case {
        const char *oldText;
        const char *newFile;
        const char *expected;
    } cases[] = {
        // the same file name: the file is replaced whole
        {";Старое\r\n;1 (Количество точек правила)\r\n;ещё\r\nПишиТекст \"А\"\r\n", "R",
         ";Новое\r\n;3 (Количество точек правила)\r\nПишиТекст \"А\"\r\n"},
        {";Старое\r\n;1\r\nА\r\n;внутри\r\nБ", "S", ";Новое\r\n;3 (Количество точек правила)\r\nА\r\n;внутри\r\nБ\r\n"},
        // only comments: the last one stays
        {";Старое\r\n;1\r\n;последний\r\n", "R", ";Новое\r\n;3 (Количество точек правила)\r\n;последний\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.oldText);
        TRulesFolder f;
        f.Rule("R.RUL", QString::fromUtf8(c.oldText));
        ASSERT_EQ(RenameRuleFile(f.rules, "R.RUL", c.newFile, "Новое", 3), "");
        EXPECT_EQ(f.Text(QString(c.newFile) + ".RUL"), QString::fromUtf8(c.expected));
        EXPECT_FALSE(QFile::exists(f.rules + "/$tmptmp.bak"));
        // The old file remains only when the new name is the same. Under "S" the rule has moved,
        // and R.RUL must be gone.
        EXPECT_EQ(QFile::exists(f.rules + "/R.RUL"), QString(c.newFile) == "R");
    }
    TRulesFolder f;
    EXPECT_EQ(RenameRuleFile(f.rules, "NONE.RUL", "X", "Имя", 1), "Ошибка открытия файла правила NONE.RUL");
}

// A rename onto the file of another rule (whatever the letter case) is refused and both rules
// stay; a rename onto its own name in another letter case is a rename in place.
TEST(MetodikFile, RenameNeverOverwritesAnotherRule)
{
    TRulesFolder f;
    f.Rule("R.RUL", ";Первое\r\n;1\r\nПишиТекст \"1\"\r\n");
    f.Rule("other.rul", ";Другое\r\n;1\r\nПишиТекст \"2\"\r\n");
    for (const char *target : {"other", "OTHER", "Other"}) {
        SCOPED_TRACE(target);
        // Three spellings of one name must all hit other.rul, and the message gives the name as it
        // stands in the folder, not as it was asked for.
        const QString error = RenameRuleFile(f.rules, "R.RUL", target, "Новое", 2);
        EXPECT_EQ(error, QStringLiteral("Файл правила other.rul уже существует!"));
        EXPECT_TRUE(f.Text("other.rul").startsWith(";Другое"));
        EXPECT_TRUE(f.Text("R.RUL").startsWith(";Первое"));
    }
    // The old name is given in another letter case too, so the source file also has to be found
    // regardless of case.
    EXPECT_EQ(RenameRuleFile(f.rules, "r.rul", "R", "Новое", 2), "");
    EXPECT_TRUE(f.Text("R.RUL").startsWith(";Новое"));
    // Still two files: the rename in place has not left a second copy under another spelling.
    EXPECT_EQ(QDir(f.rules).entryList(QDir::Files).size(), 2);
}

// A same-name rename replaces the file whole through a temporary file of its own: a stale
// "$tmptmp.bak" (here a folder that cannot be replaced) neither stops it nor is touched.
TEST(MetodikFile, SameNameRenameReplacesTheFileWhole)
{
    TRulesFolder f;
    f.Rule("R.RUL", ";Первое\r\n;1\r\nА\r\n");
    QDir().mkpath(f.rules + "/$tmptmp.bak");
    EXPECT_EQ(RenameRuleFile(f.rules, "R.RUL", "R", "Второе", 2), "");
    EXPECT_EQ(f.Text("R.RUL"), ";Второе\r\n;2 (Количество точек правила)\r\nА\r\n");
    EXPECT_TRUE(QFileInfo(f.rules + "/$tmptmp.bak").isDir());
    // The folder in the way is not listed among files, so a single entry means that no temporary
    // file was left behind.
    EXPECT_EQ(QDir(f.rules).entryList(QDir::Files), QStringList{"R.RUL"});
}

// The savers of a method and of its rules, each over an old method "A.MTD" and an old rule "R.RUL".
struct TSaver {
    const char *name;
    std::function<QString(const TRulesFolder &)> save;  // empty on success, else the failure
    const char *created;                                // the file a success makes, beside the old ones
};

// The new method differs from the old one in its name, and its eight rules let the crash case tell
// a whole file from one cut after the name. Each rule points to R.RUL, as a key whose file is
// missing would not be counted on reading.
TMetodik BigMethod()
{
    TMetodik m;
    m.Name = "Новая";
    for (int i = 0; i < 8; ++i)
        m.Rules.push_back(Rule("R.RUL", 2, {1, 2, 3, 4}, "6310"));
    return m;
}

// Every saver is run against every failure and every write step, so a new way to save needs just a
// row here to get both checks.
const TSaver kSavers[] = {
    {"method over the old one",
     [](const TRulesFolder &f) {
         QString reason;
         // The reason is put on a line of its own, so that the method's failure ends like the
         // error texts of the rule functions and one check fits all savers.
         return WriteMetodikFile(f.MtdPath(), BigMethod(), &reason) ? QString() : QStringLiteral("\n") + reason;
     },
     nullptr},
    {"rule renamed in place", [](const TRulesFolder &f) { return RenameRuleFile(f.rules, "R.RUL", "R", "Второе", 2); }, nullptr},
    {"rule renamed to a new name", [](const TRulesFolder &f) { return RenameRuleFile(f.rules, "R.RUL", "NEW", "Второе", 2); }, "NEW.RUL"},
    {"new rule", [](const TRulesFolder &f) { return WriteNewRuleFile(f.rules, "NEW", "Новое", 3); }, "NEW.RUL"},
};

const char kOldMethod[] = "[ОписаниеМетодики]\r\nНаименование=Старая\r\n[Правила]\r\nПравило1Файл=R.RUL\r\n";
const char kOldRule[] = ";Первое\r\n;1 (Количество точек правила)\r\nЕсли (Ложь) то ПишиТекст \"А\" КонецЕсли\r\n";

// A save that fails at the start, part way or before its file is in place leaves the method and
// the rule byte for byte, no work file, and says why.
TEST(MetodikFile, AFailedSaveKeepsTheOldMethodAndRuleAndTellsWhy)
{
    for (const TSaver &saver : kSavers)
        for (const failed_writes::TFailure failure : failed_writes::kFailures) {
            SCOPED_TRACE(std::string(saver.name) + ", " + failed_writes::FailureName(failure));
            TRulesFolder f;
            f.Mtd(QString::fromUtf8(kOldMethod));
            f.Rule("R.RUL", QString::fromUtf8(kOldRule));
            // The bytes are taken before the save and compared without decoding, so a change of
            // line ends or code page would show as well.
            const QByteArray oldMethod = failed_writes::ReadAll(f.MtdPath());
            const QByteArray oldRule = failed_writes::ReadAll(f.rules + "/R.RUL");
            // The save works on the same folder as the case, so what it leaves behind can be
            // examined afterwards. A failure text with the expected reason on its last line comes
            // back as 0.
            const int rc = failed_writes::InFailingChild(failure, 20, [&] {
                const QString error = saver.save(f);
                return error.endsWith(QLatin1Char('\n') + failed_writes::FailureReason(failure));
            });
            EXPECT_EQ(rc, 0) << "the save did not fail with its reason";
            EXPECT_EQ(failed_writes::ReadAll(f.MtdPath()), oldMethod);
            EXPECT_EQ(failed_writes::ReadAll(f.rules + "/R.RUL"), oldRule);
            // The exact lists also catch files that should not be there: a work file left in
            // either folder, or the NEW.RUL of a save that failed.
            EXPECT_EQ(failed_writes::Entries(f.rules), QStringList{"R.RUL"});
            EXPECT_EQ(failed_writes::Entries(f.tmp.path()), QStringList{"A.MTD"});
        }
}

// A program killed at any step of a save leaves the method and its rule readable whole: the old
// or the new text, never an empty or cut file, never no rule.
TEST(MetodikFile, ACrashAtAnyStepOfASaveLeavesTheMethodAndItsRuleWhole)
{
    // The text a new rule should have, made by the same function call arguments as the "new rule"
    // saver, so that a partly written NEW.RUL does not pass as whole.
    const QString newRule = AnsiToString(NewRuleText("Новое", 3));
    for (const TSaver &saver : kSavers)
        for (const TWriteStep step : failed_writes::kSteps) {
            SCOPED_TRACE(std::string(saver.name) + ", step " + std::to_string(int(step)));
            TRulesFolder f;
            f.Mtd(QString::fromUtf8(kOldMethod));
            f.Rule("R.RUL", QString::fromUtf8(kOldRule));
            // A save that never reached the step would prove nothing about it, so the case stops
            // here unless the crash did happen.
            ASSERT_TRUE(failed_writes::CrashedAtStep(step, 0, [&] { saver.save(f); }));

            const TMetodik m = ReadMetodikFile(f.MtdPath(), f.rules);
            // The savers of rules leave the method alone and must give the old name. The new name
            // counts only together with all eight rules.
            EXPECT_TRUE(m.Name == "Старая" || (m.Name == "Новая" && m.Rules.size() == 8u)) << m.Name.toStdString();
            // What the old rule becomes under either rename: both give the same name and level, so
            // one text serves for R.RUL and NEW.RUL.
            const QString renamed = ";Второе\r\n;2 (Количество точек правила)\r\nЕсли (Ложь) то ПишиТекст \"А\" КонецЕсли\r\n";
            QStringList whole;  // the rule files that hold a whole rule
            // Each file found must match one of the three whole texts, whatever its name is.
            for (const QString &file : QDir(f.rules).entryList(QDir::Files)) {
                const QString text = f.Text(file);
                if (text == QString::fromUtf8(kOldRule) || text == renamed || text == newRule)
                    whole << file;
                else
                    ADD_FAILURE() << file.toStdString() << " holds a cut rule: " << text.toStdString();
            }
            // A rename to a new name may be cut off while both files exist, or when only one does.
            // Having neither would mean the rule is lost.
            EXPECT_TRUE(whole.contains("R.RUL") || whole.contains("NEW.RUL"));
            // At this step the new file already has its final name, so a saver that makes one must
            // show it, and show it whole.
            if (step == TWriteStep::Renamed && saver.created)
                EXPECT_TRUE(whole.contains(saver.created));
        }
}

// A method names its rule files in any letter case; the rule folder's files are found whatever
// their own case.
TEST(MetodikFile, RuleKeysFindTheirFilesIgnoringCase)
{
    TRulesFolder f;
    f.Rule("VIB.RUL", ";Вибрация\r\n;1\r\n");
    f.Rule("gear.rul", ";Редуктор\r\n;2\r\n");
    TMetodik m;
    m.Name = "М";
    // Tries both directions: a lower-case key for an upper-case file and the reverse.
    for (const char *file : {"vib.rul", "GEAR.RUL"}) {
        TRulesInfo r;
        r.FileName = file;
        m.Rules.push_back(r);
    }
    ASSERT_TRUE(WriteMetodikFile(f.MtdPath(), m));
    const TMetodik back = ReadMetodikFile(f.MtdPath(), f.rules);
    ASSERT_EQ(back.Rules.size(), 2u);
    EXPECT_EQ(back.Rules[0].Name, "Вибрация");
    EXPECT_EQ(back.Rules[1].Name, "Редуктор");
    TRulesInfo info;
    EXPECT_TRUE(ReadRuleFileHeader(f.rules, "Vib.Rul", info));
    // VIB.RUL blocks the new name "vib". This message names the file that was asked for, while a
    // refused rename names the one in the folder.
    EXPECT_EQ(WriteNewRuleFile(f.rules, "vib", "Копия", 1), QStringLiteral("Файл правила vib.RUL уже существует!"));
}

TEST(MetodikFile, EnvelopeBandTables)
{
    EXPECT_EQ(EnvBandEdges("1/3").size(), 18);
    EXPECT_EQ(EnvBandEdges("1/2").size(), 6);
    EXPECT_EQ(EnvBandEdges("1").size(), 6);
    // An unknown width falls back to the table of "1", just as the reader does with an unknown
    // filter.
    EXPECT_EQ(EnvBandEdges("1/4"), EnvBandEdges("1"));
    for (const char *w : {"1/3", "1/2", "1"})
        for (const QString &e : EnvBandEdges(w))
            EXPECT_EQ(e.size(), 4);
    EXPECT_EQ(EnvBandUpper("1/3", "140"), "177");
    EXPECT_EQ(EnvBandUpper("1/3", " 5657"), "7128");
    // 7128 is the upper edge of the band from 5657 and starts no band of its own, so the result is
    // empty.
    EXPECT_EQ(EnvBandUpper("1/3", "7128"), "");
    EXPECT_EQ(EnvBandUpper("1", "2245"), "4490");
}

TEST(MetodikFile, HarmonicRowsSplitIntoNameAndFrequency)
{
    // A row is a name, the first "-" and a frequency. With "Г" the frequency is a multiplier and a
    // shaft number, without it a constant in hertz: "1Л2-12.00Г1" is 12 times shaft 1 and
    // "ДАВЛЕНИЕ-150.00" is 150 Hz. Each part has its own flag, so "X-абвГ2" still gives shaft 2.
    // In the row with two "-" the text after "Г" is "1-лишнее", which is no number, so the shaft
    // is not set.
    struct Case {
        const char *row, *name;
        bool sync, hasMult, hasShaft, hasConst;
        double mult;
        int shaft;
        double hz;
    } cases[] = {
        {"1Л2-12.00Г1", "1Л2", true, true, true, false, 12, 1, 0},
        {"ДАВЛЕНИЕ-150.00", "ДАВЛЕНИЕ", false, false, false, true, 0, 0, 150},
        {"X-2,5", "X", false, false, false, true, 0, 0, 2.5},  // a comma reads too
        {"X-", "X", false, false, false, false, 0, 0, 0},      // no frequency yet
        {"X-абвГ2", "X", true, false, true, false, 0, 2, 0},   // a part that is no number is not taken
        {"X-3.00Г", "X", true, true, false, false, 3, 0, 0},
        {"1М1-1.00Г1-лишнее", "1М1", true, true, false, false, 1, 0, 0},  // only the first "-" splits
        {"БЕЗМИНУСА", "БЕЗМИНУСА", false, false, false, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        const TGarmRow r = ParseGarmRow(QString::fromUtf8(c.row));
        EXPECT_EQ(r.Name, QString::fromUtf8(c.name));
        EXPECT_EQ(r.Synchronous, c.sync);
        EXPECT_EQ(r.HasMultiplier, c.hasMult);
        EXPECT_EQ(r.HasShaft, c.hasShaft);
        EXPECT_EQ(r.HasConstant, c.hasConst);
        // A value is compared only when its flag is set. The zeros in the table for absent parts
        // just fill the columns.
        if (c.hasMult)
            EXPECT_DOUBLE_EQ(r.Multiplier, c.mult);
        if (c.hasShaft)
            EXPECT_EQ(r.Shaft, c.shaft);
        if (c.hasConst)
            EXPECT_DOUBLE_EQ(r.Constant, c.hz);
    }
    EXPECT_EQ(SyncGarmRow("1Л2", 2.5, 2), "1Л2-2.50Г2");
    EXPECT_EQ(ConstGarmRow("ДАВЛЕНИЕ", 100), "ДАВЛЕНИЕ-100.00");
    // what the editor writes reads back as the same numbers
    const TGarmRow back = ParseGarmRow(SyncGarmRow("Y", 0.125, 3));
    EXPECT_TRUE(back.Synchronous);
    // The row is written with two decimals, so 0.125 goes out as 0.13 and the third decimal is
    // lost on the way through the text.
    EXPECT_DOUBLE_EQ(back.Multiplier, 0.13);
    EXPECT_EQ(back.Shaft, 3);
}

}  // namespace
