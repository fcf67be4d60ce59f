// The archive's passport level reads through the passport file code: a new passport's header name,
// technological parameters and picture come out of the level; damaged passports stay out of the tree.
#include "archive/ArchiveFiles.h"
#include "archive/ProgLevels.h"
#include "NewPsp/NewPspWriter.h"
#include "NewPsp/PspFile.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "archive/AgregatLevel.h"
#include "archive/PathLevels.h"
#include "core/Helpers.h"
#include "platform/DialogSeam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TNewPspModel Model()
{
    TNewPspModel m;
    m.Prefix = QStringLiteral("NS_");
    m.FileName = QStringLiteral("NEW");
    m.MachineName = QStringLiteral("Насос Д-320");
    m.ShaftSpeeds = {1450};
    m.PointCount = 2;
    m.Bearings.resize(2);
    m.Bearings[0].Brand = QStringLiteral("Ш-318");
    m.Mechanisms.push_back({});
    m.Mechanisms.back().Type = TMehType::mtPump;
    m.Mechanisms.back().Last = 2;
    m.Scheme = QImage(400, 100, QImage::Format_RGB32);
    m.Scheme.fill(Qt::white);
    m.Scheme.setPixel(10, 10, qRgb(0, 0, 255));
    return m;
}

}  // namespace

TEST(PassportLevel, NewPassportReadByTheLevel)
{
    fixture::TArchiveFixture fx;
    fixture::WriteBytes(fx.root + "/PSP/NS_NEW.PSP", WriteNewPassport(Model(), QDateTime(QDate(2026, 12, 26), QTime(12, 0))));
    TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
    TPspDBLevel *psp = root.FindPsp("NS_NEW.PSP");
    ASSERT_NE(psp, nullptr);
    EXPECT_EQ(psp->Name, QStringLiteral("Насос Д-320"));
    EXPECT_EQ(psp->GetPointCount(), 2);
    EXPECT_EQ(psp->ReadParam(216), QByteArray("\x98-318", 5));  // "Ш" is 0x98 in OEM
    TTechParamLines lines;
    ASSERT_TRUE(psp->GetTechParamLines(lines));
    EXPECT_EQ(lines.Lines[0], QStringLiteral("Обороты вала  1 N1=000000 об/мин"));
    EXPECT_EQ(lines.Lines[1], QStringLiteral("Темпер.подш.  1 TT=000000 C"));
    EXPECT_EQ(lines.Lines[2], QStringLiteral("Темпер.подш.  2 TT=000000 C"));
    QImage picture;
    ASSERT_TRUE(psp->DrawPicture(picture));
    EXPECT_EQ(picture.pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(picture.pixel(11, 10), qRgb(255, 255, 255));
}

TEST(PassportLevel, DamagedPassportsStayOutOfTheTree)
{
    const QByteArray good = WriteNewPassport(Model(), QDateTime(QDate(2026, 12, 26), QTime(12, 0)));
    QByteArray points = good;
    {
        const int at = 100 + 3 * 20;
        const int offset = std::uint8_t(good[at]) | (std::uint8_t(good[at + 1]) << 8);
        points[offset] = char(200);
    }
    QByteArray item = good;
    // Item 2 moved to offset 30000, past the end of the item data.
    item[100 + 3 * 2] = char(30000 & 0xFF);
    item[100 + 3 * 2 + 1] = char(30000 >> 8);
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {{"NS_CUT.PSP", good.left(2000)}, {"NS_PTS.PSP", points}, {"NS_ITM.PSP", item}, {"NS_HDR.PSP", good.left(90)}};
    fixture::TArchiveFixture fx;
    for (const auto &c : cases)
        fixture::WriteBytes(fx.root + "/PSP/" + c.name, c.bytes);
    TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
    for (const auto &c : cases)
        EXPECT_EQ(root.FindPsp(c.name), nullptr) << c.name;
    EXPECT_NE(root.FindPsp("NS_PUMP.PSP"), nullptr);
}

// A passport an interrupted save left empty beside the "$tmptmp.PSP" holding its previous
// contents is whole again once the archive is loaded: its machine unit finds it, and the user is
// told what was restored from where.
TEST(PassportLevel, APassportCutByAnInterruptedSaveIsRestoredAtLoad)
{
    fixture::TArchiveFixture fx;
    const QByteArray good = WriteNewPassport(Model(), QDateTime(QDate(2026, 12, 26), QTime(12, 0)));
    fixture::WriteBytes(fx.root + "/PSP/NS_NEW.PSP", QByteArray());
    fixture::WriteBytes(fx.root + "/PSP/$tmptmp.PSP", good);
    fixture::TArchiveFixture::Agregat(fx.root + "/_ST1/_NEW", QString::fromUtf8("Новый насос"), "Diag", "NS_NEW.PSP", QString(), 0);
    // Notices other tests left pending are not this test's.
    SetDialogScript([](TDialogRequest &) { return int(mrOk); });
    ShowSkippedLevels();
    QCoreApplication::processEvents();
    QStringList messages;
    SetDialogScript([&messages](TDialogRequest &r) {
        if (r.Name == QStringLiteral("MsgDlg"))
            messages << r.Fields.value(QStringLiteral("Message")).toString();
        return int(mrOk);
    });
    TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
    TPspDBLevel *psp = root.FindPsp("NS_NEW.PSP");
    ASSERT_NE(psp, nullptr);
    EXPECT_EQ(psp->Name, QStringLiteral("Насос Д-320"));
    auto *station = Child<TStantionDBLevel>(&root, QString::fromUtf8("Станция 1"));
    ASSERT_NE(station, nullptr);
    auto *unit = Child<TAgregatDBLevel>(station, QString::fromUtf8("Новый насос"));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->Passport, psp);
    QCoreApplication::processEvents();
    SetDialogScript({});
    EXPECT_EQ(messages, QStringList{QStringLiteral("Паспорт PSP\\NS_NEW.PSP не был записан полностью и восстановлен из прежней версии (файл PSP\\$tmptmp.PSP).")});
    QFile f(fx.root + "/PSP/NS_NEW.PSP");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), good);
    EXPECT_FALSE(QFile::exists(fx.root + "/PSP/$tmptmp.PSP"));
}

// A "$tmptmp.PSP" that stays after load (its passport is whole, or not there) is no passport of
// its own: the tree shows the passports only.
TEST(PassportLevel, ALeftoverThatStaysIsNoPassportLevel)
{
    const QByteArray good = WriteNewPassport(Model(), QDateTime(QDate(2026, 12, 26), QTime(12, 0)));
    const struct {
        const char *leftover;
        bool passportThere;
    } cases[] = {{"$tmptmp.PSP", true}, {"$TMPTMP.psp", true}, {"$tmptmp.PSP", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.leftover) + (c.passportThere ? ", passport whole" : ", passport not there"));
        fixture::TArchiveFixture fx;
        if (c.passportThere)
            fixture::WriteBytes(fx.root + "/PSP/NS_NEW.PSP", good);
        fixture::WriteBytes(fx.root + "/PSP/" + c.leftover, good);
        SetDialogScript([](TDialogRequest &) { return int(mrOk); });
        TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
        root.EnsureChildren();
        QCoreApplication::processEvents();
        SetDialogScript({});
        EXPECT_TRUE(QFile::exists(fx.root + "/PSP/" + c.leftover)) << "the left-over file stays";
        EXPECT_EQ(root.FindPsp(c.leftover), nullptr);
        QStringList passports;
        for (int i = 0; i < root.Children->Count(); ++i)
            if (auto *p = dynamic_cast<TPspDBLevel *>(root.Children->Objects(i)))
                passports << QFileInfo(p->Path()).fileName().toUpper();
        passports.sort();
        // Every passport of the folder, the left-over file not among them.
        QStringList expected;
        for (const QString &f : QDir(fx.root + "/PSP").entryList(QDir::Files))
            if (f.endsWith(".PSP", Qt::CaseInsensitive) && f != QString::fromLatin1(c.leftover))
                expected << f.toUpper();
        expected.sort();
        EXPECT_EQ(passports.contains("NS_NEW.PSP"), c.passportThere);
        EXPECT_EQ(passports, expected);
    }
}
