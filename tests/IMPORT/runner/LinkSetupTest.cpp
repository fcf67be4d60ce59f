// The port settings entry of the runner: the dialog is filled from LINK.INI, OK writes the
// edited settings back, Cancel leaves the file as it was, the position reaches the dialog.
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/runner/LinkRunner.h"
#include "platform/DialogSeam.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Every rig gets its own temporary folder and LINK.INI, so one case can't see what another wrote.
// The dialog seam lives outside the rig, hence the reset on both ends.
struct SetupRig {
    SetupRig()
    {
        ResetDialogSeam();
        path = dir.filePath(QStringLiteral("LINK.INI"));
        TLinkParams p;
        LinkParamsDefaults(p);
        p.IP = QStringLiteral("10.0.0.7");
        p.EthernetPort = 4000;
        EXPECT_TRUE(WriteLinkIni(path, p));
    }
    ~SetupRig() { ResetDialogSeam(); }
    QByteArray Contents() const
    {
        QFile f(path);
        // A file that can't be opened reads as empty, so it won't match a snapshot that has
        // content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    QString path;
};
} // namespace

TEST(LinkSetupInterface, OkWritesTheEditedSettingsCancelKeepsTheFile)
{
    struct Case {
        int answer;
        std::int32_t result;
        bool written;
    };
    for (const Case c : {Case{mrOk, 1, true}, Case{mrCancel, 0, false}}) {
        SCOPED_TRACE(c.answer);
        SetupRig rig;
        const QByteArray before = rig.Contents();
        QVariantMap seen;
        SetDialogScript([&](TDialogRequest &r) {
            // Any other dialog name leaves seen empty, and the field checks below then fail.
            if (r.Name != QStringLiteral("InterfaceSetup"))
                return -1;
            // The copy is taken before the edits, so the checks compare what came from the file,
            // not what the script typed.
            seen = r.Fields;
            r.Fields[QStringLiteral("IP")] = QStringLiteral("192.168.5.9");
            r.Fields[QStringLiteral("EthernetPort")] = 21173;
            return c.answer;
        });
        EXPECT_EQ(LinkSetupInterface(rig.path), c.result);
        EXPECT_EQ(seen.value(QStringLiteral("IP")).toString(), QStringLiteral("10.0.0.7"));
        EXPECT_EQ(seen.value(QStringLiteral("EthernetPort")).toInt(), 4000);
        EXPECT_FALSE(seen.contains(QStringLiteral("Left")));
        TLinkParams q;
        LinkParamsDefaults(q);
        ReadLinkIni(rig.path, q);
        if (c.written) {
            EXPECT_EQ(q.IP, QStringLiteral("192.168.5.9"));
            EXPECT_EQ(q.EthernetPort, 21173);
        } else {
            // The script edits the fields on Cancel too. Comparing raw bytes shows that nothing at
            // all was rewritten, not just that two values survived.
            EXPECT_EQ(rig.Contents(), before);
        }
    }
}

TEST(LinkSetupInterface, PositionOnlyWhenBothAreGiven)
{
    struct Case {
        int left, top;
        bool placed;
    };
    // -1 means a coordinate is not given; one coordinate alone must not place the dialog.
    for (const Case c : {Case{30, 40, true}, Case{30, -1, false}, Case{-1, 40, false}}) {
        // Folds both coordinates into one number for the trace: 30 and 40 give 30040, 30 and -1
        // give 29999.
        SCOPED_TRACE(c.left * 1000 + c.top);
        SetupRig rig;
        QVariantMap seen;
        SetDialogScript([&](TDialogRequest &r) {
            seen = r.Fields;
            return int(mrCancel);
        });
        EXPECT_EQ(LinkSetupInterface(rig.path, c.left, c.top), 0);
        EXPECT_EQ(seen.contains(QStringLiteral("Left")), c.placed);
        if (c.placed) {
            EXPECT_EQ(seen.value(QStringLiteral("Left")).toInt(), 30);
            EXPECT_EQ(seen.value(QStringLiteral("Top")).toInt(), 40);
        }
    }
}

TEST(LinkSetupInterface, UnwritableFileIsNotReportedAsSaved)
{
    SetupRig rig;
    // The subfolder is never created, so the write can't succeed. OK must then return 0, the same
    // result as Cancel.
    const QString folder = rig.dir.filePath(QStringLiteral("missing/LINK.INI"));
    SetDialogScript([](TDialogRequest &) { return int(mrOk); });
    EXPECT_EQ(LinkSetupInterface(folder), 0);
}
