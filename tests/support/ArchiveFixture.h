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
#include "sample/SampleArchive.h"
#include "platform/BinaryIO.h"
#include "platform/IniFile.h"
#include "core/Settings.h"
#include "core/ProgramFunctions.h"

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

// A measurement: channels 1..channelCount, the last `unbound` of them bound to no point;
// signalled channels carry a 50 Hz sine of amplitude = channel number, 1024 samples at 2560 Hz.
inline void WriteMeasurement(const QString &path, int channelCount, int unbound, const std::vector<int> &signalled, TDateTime when, int state = 0)
{
    std::vector<sample::TChannelSignal> traces;
    const double dx = 1.0 / 2560;
    for (int ch : signalled) {
        std::vector<double> samples(1024);
        for (int i = 0; i < 1024; ++i)
            samples[i] = ch * std::sin(2 * M_PI * 50 * i * dx);
        traces.push_back({ch, samples, dx});
    }
    sample::WriteMeasurement(path, channelCount, unbound, traces, when, state, 0);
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
                   sample::BinaryPassport(QString::fromUtf8("Насос ЦН-1"), 3,
                                          {{3, sample::Real48Items({1500, 3000, 0})},
                                           {70, sample::TextItem(QString::fromUtf8("Давление"))},
                                           {71, sample::TextItem(QString::fromUtf8("Расход"))}}));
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
