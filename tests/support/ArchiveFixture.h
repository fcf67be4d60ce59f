#pragma once
// A small archive built on disk with the program's own writers, for tests of the archive
// levels and the windows on top of them:
//   programs 1 (diagnosis) and 4 (balancing) configured and registered, program 3 configured
//   but without a module;
//   PSP: NS_PUMP.PSP (binary passport, 3 points, shaft speeds 1500/3000/0 rpm, two parameter
//   names), VE_FAN.psp (INI passport, 2 points), VE_FAN.NAM (naming table);
//   _ST1 "Станция 1" (programs 1 and 4) with the machine unit _PUMP1 "Насос 1" and the shop
//   _SHOP "Цех 1" (program 1) holding the machine unit _FAN "Вентилятор";
//   _PUMP1 holds two measurements of 11 channels (9 bound, 2 unbound), _FAN one of 6.
#include "archive/ZamerFile.h"
#include "platform/BinaryIO.h"
#include "platform/IniFile.h"
#include "shell/core/Settings.h"
#include "shell/core/ProgramFunctions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

namespace fixture {

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// A binary passport: 100-byte header, 256 three-byte directory entries, then the items.
inline QByteArray BinaryPassport(const QString &name, int points, const std::vector<std::pair<int, QByteArray>> &items)
{
    QByteArray out;
    TByteWriter w(out);
    w.Write("PSP\\", 4);
    w.Seek(60);
    w.AnsiField(name, 20);
    w.Seek(100 + 3 * 256);
    std::vector<std::pair<int, QByteArray>> all = items;
    all.push_back({20, QByteArray(1, char(points))});
    int at = 100 + 3 * 256;
    for (auto &[item, bytes] : all) {
        w.Seek(100 + 3 * item);
        w.U16(std::uint16_t(at));
        w.U8(std::uint8_t(bytes.size()));
        w.Seek(at);
        w.Bytes(bytes);
        at += int(bytes.size());
    }
    return out;
}

inline QByteArray Real48s(std::initializer_list<double> values)
{
    QByteArray out;
    TByteWriter w(out);
    for (double v : values)
        w.Real48(v);
    return out;
}

inline QByteArray AnsiItem(const QString &text)
{
    QByteArray out;
    TByteWriter w(out);
    w.AnsiField(text, int(text.size()) + 1);
    return out;
}

// A measurement: channels 1..channelCount, the last `unbound` of them bound to no point;
// signalled channels carry a sine of the given frequency (amplitude = channel number).
inline void WriteMeasurement(const QString &path, int channelCount, int unbound, const std::vector<int> &signalled, TDateTime when, int state = 0)
{
    auto file = TZamerFile::CreateNew(path, std::uint8_t(channelCount));
    TZamerTitle title = file->GetTitle();
    DateToZamerDate(title.Date, when);
    TimeToZamerTime(title.Time, when);
    file->SetTitle(title);
    TZamerInfo info = file->GetInfo();
    info.UnboundCount = std::int16_t(unbound);
    info.State = std::int16_t(state);
    file->SetInfo(info);
    TZamerParams params;
    params.TypeMask = 0x2;
    params.PassportMask = 0x2;
    params.Volume = 40;
    params.SyncMask = 0x4;
    params.UnitsMask = 0x4;
    params.FMax = 1000;
    params.DFMax = 1000;
    params.Samples = 1024;
    params.TachoMask = 0x2;
    file->SetParams(params);
    for (int ch : signalled) {
        TZamerChannelHeader h;
        h.SignalType = 2;
        h.Units = 4;
        h.DX = 1.0 / 2560;
        h.XFirst = 0;
        h.XLast = 1023 * h.DX;
        h.PointCount = 1024;
        h.Peak = ch;
        DateToZamerDate(h.Date, when);
        TimeToZamerTime(h.Time, when);
        file->SetChannelHeader(ch, h);
        std::vector<double> samples(1024);
        for (int i = 0; i < 1024; ++i)
            samples[i] = ch * std::sin(2 * M_PI * 50 * i * h.DX);
        file->WriteSamples(ch, samples.data(), std::int32_t(samples.size() * 8));
    }
}

struct TArchiveFixture {
    QTemporaryDir dir;
    QString iniDir, root;

    TArchiveFixture()
    {
        iniDir = dir.path() + "/INI/";
        root = dir.path() + "/arch";
        QDir().mkpath(iniDir);
        QDir().mkpath(root + "/PSP");
        OpenMainIni(iniDir);
        for (auto &p : ProgramList)
            p = TProgramEntry();
        ProgramList[1] = {QString::fromUtf8("Диагностика"), "prog1.ini", "Diag"};
        ProgramList[3] = {QString::fromUtf8("Без модуля"), "prog3.ini", "P3"};
        ProgramList[4] = {QString::fromUtf8("Балансировка"), "prog4.ini", "Bal"};
        ClearModuleHooks();
        RegisterModuleHook(1, [](int, void *) {});
        RegisterModuleHook(4, [](int, void *) {});

        TIniFile p1(iniDir + "prog1.ini");
        p1.WriteInteger("Main", "MaxStantionLevel", 2);
        p1.WriteInteger("Groups", "KolGroup", 2);
        p1.WriteString("Groups", "Group1", QString::fromUtf8("NS,0,Насосы"));
        p1.WriteString("Groups", "Group2", QString::fromUtf8("VE,2,Вентиляторы"));
        TIniFile p4(iniDir + "prog4.ini");
        p4.WriteInteger("Main", "MaxStantionLevel", 9);

        WriteBytes(root + "/PSP/NS_PUMP.PSP",
                   BinaryPassport(QString::fromUtf8("Насос ЦН-1"), 3,
                                  {{3, Real48s({1500, 3000, 0})}, {70, AnsiItem(QString::fromUtf8("Давление"))}, {71, AnsiItem(QString::fromUtf8("Расход"))}}));
        TIniFile fan(root + "/PSP/VE_FAN.psp");
        fan.WriteString(QString::fromUtf8("ПараметрыКонструкции"), QString::fromUtf8("Наименование"), QString::fromUtf8("Вентилятор"));
        fan.WriteString(QString::fromUtf8("ПараметрыКонструкции"), QString::fromUtf8("Марка"), "ВД-10");
        fan.WriteInteger(QString::fromUtf8("ПараметрыКонструкции"), QString::fromUtf8("КоличествоТочекЗамера"), 2);
        TIniFile names(root + "/PSP/VE_FAN.NAM");
        names.WriteString("Title", "Name", QString::fromUtf8("Вентилятор: точки"));
        const std::vector<std::tuple<const char *, const char *, int, int>> entries = {
            {"Подшипник 1", "П1", 1, 1}, {"вертикально", "В", 0, 0}, {"горизонтально", "Г", 0, 0},
            {"Подшипник 2", "П2", 1, 1}, {"осевое", "О", 0, 0},          {"Отметчик оборотов", "Отм", 0, 1}};
        names.WriteInteger("Title", "Count", int(entries.size()));
        for (size_t k = 0; k < entries.size(); ++k) {
            const QString s = QString::number(k + 1);
            names.WriteString(s, "FullName", QString::fromUtf8(std::get<0>(entries[k])));
            names.WriteString(s, "ShortName", QString::fromUtf8(std::get<1>(entries[k])));
            names.WriteInteger(s, "Point", std::get<2>(entries[k]));
            names.WriteInteger(s, "Node", std::get<3>(entries[k]));
        }

        Stantion(root + "/_ST1", QString::fromUtf8("Станция 1"), {"Diag", "Bal"});
        Stantion(root + "/_ST1/_SHOP", QString::fromUtf8("Цех 1"), {"Diag"});
        Agregat(root + "/_ST1/_PUMP1", QString::fromUtf8("Насос 1"), "Diag", "NS_PUMP.PSP", QString(), 3);
        Agregat(root + "/_ST1/_SHOP/_FAN", QString::fromUtf8("Вентилятор"), "Diag", "VE_FAN.psp", "VE_FAN.NAM", 0);
        WriteMeasurement(root + "/_ST1/_PUMP1/M3240101.001", 11, 2, {1, 8, 10}, EncodeDate(2024, 1, 1) + EncodeTime(10, 0, 0), 6);
        WriteMeasurement(root + "/_ST1/_PUMP1/M3240102.001", 11, 2, {1}, EncodeDate(2024, 1, 2) + EncodeTime(9, 30, 0), 3);
        WriteMeasurement(root + "/_ST1/_SHOP/_FAN/M3240103.001", 6, 0, {2, 5, 6}, EncodeDate(2024, 1, 3) + EncodeTime(8, 0, 0));
    }

    ~TArchiveFixture()
    {
        CloseMainIni();
        ClearModuleHooks();
    }

    static void Stantion(const QString &dir, const QString &name, const QStringList &sections)
    {
        QDir().mkpath(dir);
        TIniFile ini(dir + "/UNIT_D.INF");
        ini.WriteString("Main", "Name", name);
        ini.WriteString("Main", "Date", "01.02.2023");
        ini.WriteString("Main", "Time", "12:00:00");
        for (const QString &s : sections)
            ini.WriteInteger(s, "Enabled", 1);
    }

    static void Agregat(const QString &dir, const QString &name, const QString &section, const QString &psp, const QString &names, int svet)
    {
        QDir().mkpath(dir);
        TIniFile ini(dir + "/UNIT_A.INF");
        ini.WriteString("Main", "Name", name);
        ini.WriteInteger(section, "Enabled", 1);
        ini.WriteString(section, "Psp", psp);
        if (!names.isEmpty())
            ini.WriteString(section, "Names", names);
        ini.WriteInteger(section, "Svet", svet);
    }
};

}  // namespace fixture
