#pragma once
// The result file of a transform: "w" + yyyymmdd + "." + NNN in the folder of the measurement the
// signal came from. The 100-byte head, the whole signal the window had, then the sine and the
// cosine sums of every line, all reals as 10-byte extended values. Modulus and phase are derived
// again after loading.
#include "Wavelet/WavletEngine.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

// The name a save proposes: the saving date and one above the highest number among the files
// "w????????.???" of the folder (any date); empty when 999 is taken.
QString ProposeWavletFileName(const QString &dir, const QDate &date);
// A result file name as the load list takes it: 13 characters, "w", a valid date, ".", three digits.
bool IsWavletFileName(const QString &name);
// The result files of the folder, by name.
QStringList ListWavletFiles(const QString &dir);

// The bytes of the result file of a complete transform: signal is the window's whole signal,
// replaced by the engine's own source block for a transform that was loaded.
QByteArray WavletFileBytes(const TWavlet &w, const std::vector<long double> &signal);

// Saves into dir + name: 0, or -1 with ErrorCode 3 (exists), 5 (cannot be created or written;
// nothing is left behind) or 7 (the transform is not complete). reason tells why.
int SaveWavletFile(TWavlet &w, const QString &dir, const QString &name, const std::vector<long double> &signal, QString *reason = nullptr);
// Loads dir + name into w: 0, or -1 with ErrorCode 4 (no file), 6 (cannot be read) or 8 (no
// result file: its head, its length or a value does not hold); a failed load changes nothing else.
int LoadWavletFile(TWavlet &w, const QString &dir, const QString &name, QString *reason = nullptr);
// The file's bytes into w (the load without the file): true, or false with the reason and w
// untouched.
bool ReadWavletBytes(const QByteArray &bytes, TWavlet &w, QString &reason);
