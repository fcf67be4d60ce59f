#include "platform/PathNoCase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder of every kind of entry a listing meets: files, a hidden file, a folder, links to a
// file and to a folder, a broken link and a pipe.
class PathNoCase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path() + "/Folder";
        ASSERT_TRUE(QDir().mkpath(root_ + "/SubDir"));
        for (const char *name : {"Alpha.TXT", "beta.dat", ".hidden", "M3240101.001", "m3240101.002"}) {
            QFile f(root_ + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        const QByteArray r = QFile::encodeName(root_);
        ASSERT_EQ(::symlink("Alpha.TXT", (r + "/linkfile").constData()), 0);
        ASSERT_EQ(::symlink("SubDir", (r + "/linkdir").constData()), 0);
        ASSERT_EQ(::symlink("nowhere", (r + "/broken").constData()), 0);
        ASSERT_EQ(::mkfifo((r + "/pipe").constData(), 0600), 0);
    }

    static QStringList Names(const QStringList &paths)
    {
        QStringList names;
        for (const QString &p : paths)
            names << QFileInfo(p).fileName();
        names.sort();
        return names;
    }

    // What Qt's own directory iterator lists for the same question.
    QStringList QtListing(const QStringList &patterns, bool files, bool dirs) const
    {
        QDir::Filters filters = QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
        if (files)
            filters |= QDir::Files;
        if (dirs)
            filters |= QDir::Dirs;
        QStringList out;
        QDirIterator it(root_, filters);
        while (it.hasNext()) {
            it.next();
            for (const QString &p : patterns) {
                const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p), QRegularExpression::CaseInsensitiveOption);
                if (re.match(it.fileName()).hasMatch()) {
                    out << it.filePath();
                    break;
                }
            }
        }
        return out;
    }

    QTemporaryDir dir_;
    QString root_;
};

TEST_F(PathNoCase, ListingKeepsTheKindsAndCaseRulesOfTheSystemListing)
{
    struct Case {
        QStringList patterns;
        bool files, dirs;
        QStringList expected;
    };
    const Case cases[] = {
        // Pipes and broken links count as neither file nor folder: they are listed either way.
        {{"*"}, true, false, {".hidden", "Alpha.TXT", "M3240101.001", "beta.dat", "broken", "linkfile", "m3240101.002", "pipe"}},
        {{"*"}, false, true, {"SubDir", "broken", "linkdir", "pipe"}},
        {{"*"}, true, true, {".hidden", "Alpha.TXT", "M3240101.001", "SubDir", "beta.dat", "broken", "linkdir", "linkfile", "m3240101.002", "pipe"}},
        {{"m*"}, true, false, {"M3240101.001", "m3240101.002"}},
        {{"*.txt", "B?TA.*"}, true, false, {"Alpha.TXT", "beta.dat"}},
        {{"sub*"}, true, false, {}},
        {{"SUB*"}, false, true, {"SubDir"}},
        {{"[ab]*"}, true, false, {"Alpha.TXT", "beta.dat", "broken"}},
        {{"none"}, true, true, {}},
    };
    for (const Case &c : cases) {
        const QStringList listed = ListNoCase(root_, c.patterns, c.files, c.dirs);
        const QString what = c.patterns.join(',') + (c.files ? " files" : "") + (c.dirs ? " dirs" : "");
        EXPECT_EQ(Names(listed), c.expected) << what.toStdString();
        // The same entries as the system listing, in the same order, as full paths.
        EXPECT_EQ(listed, QtListing(c.patterns, c.files, c.dirs)) << what.toStdString();
    }
    // The folder itself is found whatever the case it is asked in; a missing one lists nothing.
    EXPECT_EQ(Names(ListNoCase(dir_.path() + "/FOLDER", {"alpha.txt"}, true, false)), QStringList{"Alpha.TXT"});
    EXPECT_TRUE(ListNoCase(root_ + "/missing", {"*"}).isEmpty());
    EXPECT_TRUE(ListNoCase(QString(), {"*"}).isEmpty());
}

TEST_F(PathNoCase, LookupsByNamePreferTheExactSpelling)
{
    // Two files that differ only in case: the exact name wins, any other spelling finds one of them.
    EXPECT_EQ(FileInNoCase(root_, "m3240101.002"), root_ + "/m3240101.002");
    EXPECT_EQ(FileInNoCase(root_, "M3240101.001"), root_ + "/M3240101.001");
    EXPECT_EQ(FileInNoCase(root_, "ALPHA.txt"), root_ + "/Alpha.TXT");
    EXPECT_EQ(FileInNoCase(root_ + "/", "beta.dat"), root_ + "/beta.dat");
    // A folder is no file; a name nowhere stays as asked.
    EXPECT_EQ(FileInNoCase(root_, "subdir"), root_ + "/subdir");
    EXPECT_EQ(FileInNoCase(root_, "SubDir"), root_ + "/SubDir");
    EXPECT_EQ(FileInNoCase(root_, "Gone.inf"), root_ + "/Gone.inf");

    struct Exists {
        const char *pattern;
        bool expected;
    };
    for (const Exists &e : {Exists{"SubDir", true}, Exists{"SUBDIR", true}, Exists{"alpha.txt", true}, Exists{"pipe", true},
                            Exists{"broken", true}, Exists{"a*", true}, Exists{"gone", false}, Exists{"z*", false}})
        EXPECT_EQ(ExistsNoCase(root_, e.pattern), e.expected) << e.pattern;
    EXPECT_FALSE(ExistsNoCase(root_ + "/missing", "SubDir"));
}

}  // namespace
