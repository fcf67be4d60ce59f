/*
 * Defines the program-wide settings and fills them. MakeIniDir gives the folder, OpenMainIni
 * stores it and opens MAIN.INI there, and the two readers copy values out of an INI object.
 * ProgramList and MainSettings are such copies: a later change in the INI shows only after reading
 * again.
 */
#include "core/Settings.h"

#include <QDir>

QString IniDir;
std::unique_ptr<TIniFile> MainIni;
std::array<TProgramEntry, kProgramCount + 1> ProgramList;
TMainSettings MainSettings;
bool CalibrationMode = false;
bool ShuttingDown = false;

QString MakeIniDir(const QString &programDir)
{
    QString d = QDir::fromNativeSeparators(programDir);
    if (!d.endsWith(u'/'))
        d += u'/';
    // OpenMainIni appends the file name directly, so the closing slash is needed; "/k" and "/k/"
    // both give "/k/INI/".
    return d + QStringLiteral("INI/");
}

void OpenMainIni(const QString &iniDir)
{
    IniDir = iniDir;
    // Destroys an INI object opened before, so no pointer to the old one may be kept.
    MainIni = std::make_unique<TIniFile>(IniDir + QStringLiteral("MAIN.INI"));
}

void CloseMainIni() { MainIni.reset(); }

void ReadProgramList(const TIniFile &ini)
{
    const QString main = QStringLiteral("Main");
    for (int i = 1; i <= kProgramCount; ++i) {
        TProgramEntry &p = ProgramList[i];
        // An absent key stores an empty text, so a second read clears entries that are gone.
        p.IniFile = ini.ReadString(main, QStringLiteral("Program%1").arg(i), QString()).left(255);
        p.Name = ini.ReadString(main, QStringLiteral("Name%1").arg(i), QString()).left(60);
        p.Section = ini.ReadString(main, QStringLiteral("Section%1").arg(i), QString()).left(12);
    }
}

void ReadMainSettings(const TIniFile &ini)
{
    const QString view = QStringLiteral("View"), sound = QStringLiteral("Sound");
    TMainSettings &s = MainSettings;
    s.SpectrViewMode = ini.ReadInteger(view, QStringLiteral("SpectrViewMode"), 1);
    // SpectrViewMode must be read first, as it is the default of both variants: with only
    // SpectrViewMode=2 in the file, all three become 2.
    s.SpectrViewModeA = ini.ReadInteger(view, QStringLiteral("SpectrViewModeA"), s.SpectrViewMode);
    s.SpectrViewModeS = ini.ReadInteger(view, QStringLiteral("SpectrViewModeS"), s.SpectrViewMode);
    s.VelocityViewMode = ini.ReadInteger(view, QStringLiteral("VelocityViewMode"), 0);
    // Only the number 1 switches this on; 2 counts as off.
    s.NewMeasurementsFirst = ini.ReadInteger(view, QStringLiteral("NewMeasurementsFirst"), 0) == 1;
    s.SoundScale = ini.ReadInteger(sound, QStringLiteral("SoundScale"), 3);
    s.SoundLoop = ini.ReadInteger(sound, QStringLiteral("SoundLoop"), 0);
    s.SoundVolume = ini.ReadInteger(sound, QStringLiteral("SoundVolume"), 2);
}

bool CalibrationFromArgs(const QStringList &args)
{
    if (args.isEmpty())
        return false;
    // Only the first argument counts, in exactly these lower-case spellings.
    const QString &a = args.first();
    return a == QLatin1String("calibr") || a == QLatin1String("calibrate") || a == QLatin1String("calibration");
}
