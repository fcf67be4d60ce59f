#pragma once
// Routines every part of the program uses: the message dialog, short-string editing and
// alignment, number parsing that takes both decimal separators, the compact number text of
// settings files and tables, angles, the date/time keys of level description files, the
// program directory, a delay that keeps the event loop running.
//
// Strings here are "short strings": results longer than 255 characters are cut to 255.
// The program works as in the Russian locale: ',' is the decimal separator, case mapping and
// case-insensitive comparison cover Cyrillic, dates are "dd.MM.yyyy" and times "hh:mm:ss".
#include "platform/DateTime.h"
#include "platform/Real48.h"
#include "core/ShortNumbers.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>

class TIniFile;

constexpr int kShortStringMax = 255;

// Kinds of the message dialog.
enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3 };
// Buttons of the message dialog, as bits of a set.
enum TMsgDlgBtn : int {
    mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64,
    mbAll = 128, mbNoToAll = 256, mbYesToAll = 512, mbHelp = 1024
};

// The standard message dialog: a "MsgDlg" request with the fields "Message", "Kind",
// "Buttons" and "HelpContext". Returns the modal result of the button pressed (TModalResult).
// The kind is the enum, never a bare number.
int ShowMsgDlg(const QString &message, TMsgDlgType kind, int buttons, int helpContext = 0);

// Short strings.
// A name a user typed that holds nothing but white space (or nothing): never a level's name.
bool IsBlankName(const QString &name);
// A name that a level's description file would not give back as it was typed: a character the
// archive's code page lacks, enclosing quotes (the file's reader drops them), or the lone "?" that
// marks a file without a name (such a level would vanish from the tree).
bool IsUnstorableName(const QString &name);
QString RemoveBlanks(const QString &s);
QString Spaces(int count);
QString PadLeft(const QString &s, int width);    // right-justified; a longer text is cut
QString PadRight(const QString &s, int width);   // left-justified; a longer text is cut
QString PadCenter(const QString &s, int width);  // extra blank, if any, goes behind
QString UpperCaseShort(const QString &s);
bool SameTextShort(const QString &a, const QString &b);
// Text from an old device in the OEM code page (CP866).
QString OemToAnsiShort(const QByteArray &oem);
// The file name without its folder and without everything from its first '.'.
QString FileNameOnly(const QString &path);
QString WordToHex(std::uint16_t value);

// Numbers. ParseDouble and ParseReal6 return the error flag: 0 converted, 1 not (an empty
// text then stores 0, any other failure leaves the value as it was).
int ParseReal6(const QString &text, TReal48 &value);
// The key's number; the text may carry a ";" or "//" comment behind it. Default on failure.
double ReadIniFloat(const TIniFile &ini, const QString &section, const QString &key, double def);
QString FloatToTextRight(int width, double value);
QString FloatToTextLeft(int width, double value);
QString FloatToTextCenter(int width, double value);
// As FloatToTextRight, with magnitudes below 1e-9 written as 0.
QString FloatToTextRightZ(int width, double value);
// Divides lo..hi into about n steps of one significant digit; the first tick lies strictly
// above the lower bound. Equal bounds give step 0 and the first tick on the bound.
void CalcAxisStep(int n, double a, double b, double &firstTick, double &step);
double Hypot(double a, double b);
// Direction of (x, y) in degrees [0, 360); 0 for the zero vector.
double VectorAngle(double x, double y);
double NormalizeAngle(double degrees);
double MaxDouble(double a, double b);

// [Main] "Date" and "Time" of a level description file; 0 when the file is missing or the
// texts are no date and time. Absent keys count as 1 January 1997, 0:00:00.
TDateTime ReadIniDateTime(const QString &fileName);
// Writes the current date and time there; false when the file could not be written (the reason
// is then in ini.LastError()).
bool WriteIniDateTime(TIniFile &ini);
// A date in the locale's short form ("dd.MM.yyyy"; "d.M.yy" is read as well); false when the
// text is no date.
bool StrToDateShort(const QString &text, TDateTime &date);
QString DateToStrShort(TDateTime date);
// A time in the locale's long form ("hh:mm:ss").
QString TimeToStrLong(TDateTime time);

// The directory the program runs from, as a current directory. ProgramDirSaved is "./"
// until SetProgramDir first runs.
extern QString ProgramDirSaved;
struct EInOutError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Both throw EInOutError when the directory cannot be entered.
void SetProgramDir();
void RestoreProgramDir();

// The program's one event pump: handles the pending events (nothing without an application
// object). Long computations call it to keep the windows alive; tests install their own pump to
// act at a chosen moment (an empty function restores the default).
void PumpEvents();
void SetEventPump(std::function<void()> pump);

// Waits the given milliseconds while processing pending events in 1 ms cycles; 0 or 1 runs
// one cycle. Tick counter wraps do not stall it.
void Delay(int milliseconds);
// The millisecond tick counter Delay watches (a test may replace it; an empty function
// restores the steady clock).
void SetDelayTickSource(std::function<std::uint32_t()> source);

// The drawing position of a painter's current point: moved, the old one discarded.
inline void DCMoveTo(QPoint &currentPosition, int x, int y) { currentPosition = QPoint(x, y); }

// 1..7 for the old Windows versions the parallel-port link tells apart; 0 for anything else,
// which includes every Linux system.
int WindowsVersionCode();
