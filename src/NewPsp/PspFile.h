#pragma once
// The machine passport file: its binary form (header, item directory, items, scheme picture
// block), the reading of one item, the whole-file check, the assembly of a new image and its
// store as a whole file (and the recovery of a "$tmptmp.PSP" an interrupted save left), and the
// reduced INI form. Every reader and writer of
// passports goes through here.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace psp {

constexpr int kNameOffset = 60;
constexpr int kNameSize = 20;
constexpr int kFileNameOffset = 80;
constexpr int kFileNameSize = 12;
constexpr int kDateOffset = 92;
constexpr int kPictureOffsetAt = 98;
constexpr int kDirectoryOffset = 100;
constexpr int kDirectorySize = 768;
constexpr int kDataStart = kDirectoryOffset + kDirectorySize;  // 868
constexpr int kPictureSize = 20008;
constexpr int kPictureTail = kPictureSize + 2;  // the picture block and two zero bytes
constexpr int kImageSize = 50001;
// The end of the item data may not pass this, so that the picture and its tail fit the image.
constexpr int kMaxDataEnd = kImageSize - kPictureTail;  // 29991
constexpr int kItemBufferSize = 258;
constexpr int kMaxPoints = 14;
constexpr int kMaxShafts = 3;
constexpr int kFirstMechanismItem = 30;
constexpr int kLastMechanismItem = 39;

// A binary passport starts with "PSP\".
bool IsBinaryPassport(const QByteArray &head);

// Item `item` of a binary passport file: its bytes, empty when absent, unreadable, short, or when
// its directory entry points into the header or directory.
QByteArray ReadPspFileItem(const QString &fileName, int item);

// A point pair of the point lists: first and last, each clamped to 1..14 where it is read.
struct TPointPair {
    int First = 1;
    int Last = 1;
};

// A whole binary passport read into memory and checked.
class TPspFile {
public:
    // The passport in `bytes`, or nothing when it is damaged: shorter than its header and
    // directory, longer than a passport image, without the signature, with an item outside the
    // item data area or the file, with a picture block that the file does not hold, or with a
    // shaft, point or bearing count out of its range. `why` gets the reason, in the user's words.
    static std::optional<TPspFile> Parse(const QByteArray &bytes, QString *why = nullptr);
    static std::optional<TPspFile> Load(const QString &fileName, QString *why = nullptr);
    // The same checks of the structure (size, signature, picture block, items within the file)
    // without the count checks, for a reader that bounds the counts itself (the diagnosis).
    static std::optional<TPspFile> ParseItems(const QByteArray &bytes, QString *why = nullptr);
    static std::optional<TPspFile> LoadItems(const QString &fileName, QString *why = nullptr);

    const QByteArray &Bytes() const { return bytes_; }
    // The item's bytes; empty when absent.
    QByteArray Item(int item) const;
    bool Has(int item) const { return !Item(item).isEmpty(); }

    // The 20 header bytes at 60 up to the first zero, from OEM.
    QString HeaderName() const;
    QString FileName() const;
    QDateTime Written() const;
    // The picture block (20008 bytes), empty when the header gives no picture offset.
    QByteArray Picture() const;
    int PictureOffset() const;

    // Item 1: raw text, or counted text when its first byte is below 20; else the header name.
    QString MachineName() const;
    // Item 10, 1..3; 1 when absent.
    int ShaftCount() const;
    // Item 20, else item 23, else 0; never above 14.
    int PointCount() const;
    // Item 23, else item 20, else 0; never above 14.
    int BearingCount() const;
    // The 6-byte real number `index` (from 0) of the item; 0 past its end.
    double Real(int item, int index = 0) const;
    // The pairs of a point list item, each byte clamped to 1..14.
    std::vector<TPointPair> PointPairs(int item) const;
    // Shaft of bearing 1..n (item 25), clamped to 1..3; shaft 1 for a one-shaft machine.
    int ShaftOfBearing(int bearing) const;
    // Counted OEM text (mechanisms' names after their two point bytes, technological parameters).
    QString CountedText(int item, int skip = 0) const;
    // Brand of bearing 1..14 (item 215 + bearing), from OEM.
    QString Brand(int bearing) const;
    // Mechanism item of a record of items 45..47, clamped to 30..39.
    static int ClampMechanismItem(int byte);
    // Technological parameter lines (items 70..119, up to the first absent one).
    QStringList TechParamLines() const;

private:
    QByteArray bytes_;
};

// Assembles a passport image: header, items in ascending number, picture block, directory.
class TPspAssembler {
public:
    TPspAssembler();

    // The header: "PSP\" + file name at 0, the machine name in OEM at 60 (at most nameLimit
    // characters, 20 at most), the file name at 80, the date and time at 92..97.
    void SetHeader(const QString &fileName, const QString &machineName, const QDateTime &when, int nameLimit = kNameSize);
    // Appends one item and enters it in the directory. False (and the assembly failed) when the
    // item is longer than 255 bytes, its number is not above the last one's, or it would carry the
    // item data past 29991 bytes. An empty item takes its entry with length 0.
    bool Add(int item, const QByteArray &bytes);
    // Leaves `count` bytes no entry covers.
    bool Skip(int count);
    bool Ok() const { return error_.isEmpty(); }
    const QString &Error() const { return error_; }
    int Position() const { return pos_; }

    // Puts the picture block (20008 bytes; zero-filled when shorter) at the end of the item
    // data, the directory at 100, and returns the file's bytes; empty when the assembly failed.
    QByteArray Finish(const QByteArray &picture);

private:
    bool Fail(const QString &why);

    QByteArray image_;
    QByteArray directory_;
    int pos_ = kDataStart;
    int last_ = 0;
    QString error_;
};

// Counted OEM text: a length byte and at most 255 characters.
QByteArray CountedOem(const QString &text);
// Consecutive 6-byte reals.
QByteArray Reals(const std::vector<double> &values);
// The date bytes of the header: year - 2000, or year - 1900 before 2000.
int HeaderYearByte(int year);

// Writes a passport file, replacing one of that name whole: until the new file is in place the
// previous one stays under its name. False when nothing could be stored; `why` gets the reason
// for the user.
bool StorePassport(const QString &fileName, const QByteArray &bytes, QString *why = nullptr);

// A "$tmptmp.PSP" in the passport folder is the previous contents of the passport its header
// names, left by a save interrupted before it completed. When that passport is there but empty
// or cut, it is restored from the left-over file (which then goes); when it is not there, the
// left-over file stays and the user is told of it; a whole passport leaves both as they are. The
// notice for the user, empty when there is nothing to tell.
QString RecoverLeftoverPassport(const QString &pspDir);
// True for the file name (any case, any folder) of such a left-over file: it is no passport of
// its own.
bool IsLeftoverPassportFile(const QString &path);

// The reduced INI form of a passport (read only).
struct TPspIniForm {
    QString Name;          // "Наименование" and "Марка" joined by a blank
    int PointCount = 0;    // never below 0 nor above 14
    QString PictureFile;   // as written in the file
    bool AutoFormat = true;
    bool Centre = true;
    QStringList TechParamLines;
};
// False when the file cannot be read or has no section "ПараметрыКонструкции".
bool ReadPspIniForm(const QString &fileName, TPspIniForm &form);

// What keeps the file from being read as a passport of either form, for the user (Russian);
// empty when it reads.
QString PspFileDamage(const QString &fileName);

}  // namespace psp
