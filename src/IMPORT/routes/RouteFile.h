#pragma once
// The route file: a 67-byte head (signature "MvR11" or the legacy "MvR10", then the route name)
// followed by 406-byte items, the nodes of the route tree in pre-order. Texts are length-prefixed
// strings in code page 1251; the bytes after a string's characters are written as zeros.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

constexpr int kRouteHeaderSize = 67;
constexpr int kRouteItemSize = 406;
constexpr int kRouteNameLength = 60;

// Item kinds: the archive level number of the object an item stands for.
enum : int { kRouteKindMachine = 7, kRouteKindPoint = 10 };

// One 406-byte item, kept as its bytes so that what was loaded is written back unchanged.
struct TRouteItem {
    // Offsets of the fields.
    enum : int {
        oHasChildren = 0, oHasNext = 1, oName = 2, oObjectName = 63, oKind = 124,
        oStation = 125, oLevel3 = 186, oLevel4 = 247, oMachine = 308, oChannel = 369,
        oSignalType = 373, oUnits = 377, oLines = 381, oF0 = 385, oFN = 393, oAverages = 401,
        oTachoStart = 405, oParams = oSignalType
    };

    std::array<std::uint8_t, kRouteItemSize> Bytes{};

    bool HasChildren() const { return Bytes[oHasChildren] != 0; }
    bool HasNext() const { return Bytes[oHasNext] != 0; }
    void SetHasChildren(bool on) { Bytes[oHasChildren] = on ? 1 : 0; }
    void SetHasNext(bool on) { Bytes[oHasNext] = on ? 1 : 0; }
    int Kind() const { return Bytes[oKind]; }
    void SetKind(int kind) { Bytes[oKind] = std::uint8_t(kind); }

    // A length-prefixed string at an offset (60 characters at most).
    QString Text(int offset) const;
    void SetText(int offset, const QString &text);
    QString Name() const { return Text(oName); }
    void SetName(const QString &text) { SetText(oName, text); }
    QString ObjectName() const { return Text(oObjectName); }
    QString StationName() const { return Text(oStation); }
    QString Level3Name() const { return Text(oLevel3); }
    QString Level4Name() const { return Text(oLevel4); }
    QString MachineName() const { return Text(oMachine); }

    std::int32_t Int(int offset) const;
    void SetInt(int offset, std::int32_t value);
    double Double(int offset) const;
    void SetDouble(int offset, double value);

    // Zeros the bytes after the characters of every string (what a writer leaves undefined), and
    // cuts a length byte above 60 down to 60.
    void ClearUndefined();
    // Copies the measurement parameters (offsets 373 to 405) of another item.
    void CopyParams(const TRouteItem &from);
};

// The head of a route file.
struct TRouteFileHeader {
    QString Name;
    bool Legacy = false;  // "MvR10": item kinds above 4 are two lower than today's
};

// Parses the first 67 bytes; false when there are fewer or the signature is neither form.
bool ParseRouteHeader(const QByteArray &bytes, TRouteFileHeader &header);
// "MvR11", NUL, the name cut to 60 characters as a length-prefixed string, zeros behind.
QByteArray PackRouteHeader(const QString &name);
// The items of the bytes after the head, 406 bytes each (a short tail is dropped); legacy items of
// a kind above 4 are shifted up by 2. Undefined bytes come back as zeros.
std::vector<TRouteItem> ParseRouteItems(const QByteArray &bytes, int from, bool legacy);
// Head and items as one file image.
QByteArray PackRouteFile(const QString &name, const std::vector<TRouteItem> &items);
