/*
 * Turns route files into item records and back, byte by byte, with no struct laid over the file.
 * ParseRouteHeader settles whether a file is legacy; that flag goes on to ParseRouteItems, which
 * brings old kinds up to today's. PackRouteFile goes the other way and writes the current
 * signature only. The field accessors work on an item's own byte array and take the offset as
 * given, so callers pass the offsets of TRouteItem.
 */
#include "IMPORT/routes/RouteFile.h"

#include "platform/TextCodec.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kStringOffsets[] = {TRouteItem::oName, TRouteItem::oObjectName, TRouteItem::oStation,
                                  TRouteItem::oLevel3, TRouteItem::oLevel4, TRouteItem::oMachine};

QString ReadShortString(const std::uint8_t *at)
{
    // The length byte can say up to 255, so it is capped to keep the read inside the 61-byte
    // field.
    const int n = std::min<int>(at[0], kRouteNameLength);
    return AnsiToString(QByteArray(reinterpret_cast<const char *>(at + 1), n));
}

void WriteShortString(std::uint8_t *at, const QString &text)
{
    // Cut twice, by characters and then by encoded bytes, because the field's limit counts bytes.
    const QByteArray bytes = StringToAnsi(text.left(kRouteNameLength)).left(kRouteNameLength);
    std::memset(at, 0, kRouteNameLength + 1);
    at[0] = std::uint8_t(bytes.size());
    std::memcpy(at + 1, bytes.constData(), size_t(bytes.size()));
}

}  // namespace

QString TRouteItem::Text(int offset) const { return ReadShortString(Bytes.data() + offset); }
void TRouteItem::SetText(int offset, const QString &text) { WriteShortString(Bytes.data() + offset, text); }

std::int32_t TRouteItem::Int(int offset) const
{
    std::uint32_t v = 0;
    // Lowest byte first in the file, whatever the machine's own order: 01 02 00 00 gives 513.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | Bytes[size_t(offset + i)];
    return std::int32_t(v);
}

void TRouteItem::SetInt(int offset, std::int32_t value)
{
    const auto v = std::uint32_t(value);
    for (int i = 0; i < 4; ++i)
        Bytes[size_t(offset + i)] = std::uint8_t(v >> (8 * i));
}

double TRouteItem::Double(int offset) const
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | Bytes[size_t(offset + i)];
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

void TRouteItem::SetDouble(int offset, double value)
{
    std::uint64_t v;
    std::memcpy(&v, &value, sizeof v);
    for (int i = 0; i < 8; ++i)
        Bytes[size_t(offset + i)] = std::uint8_t(v >> (8 * i));
}

void TRouteItem::ClearUndefined()
{
    for (int offset : kStringOffsets) {
        std::uint8_t *at = Bytes.data() + offset;
        const int n = std::min<int>(at[0], kRouteNameLength);
        at[0] = std::uint8_t(n);
        std::memset(at + 1 + n, 0, size_t(kRouteNameLength - n));
    }
}

void TRouteItem::CopyParams(const TRouteItem &from)
{
    std::copy(from.Bytes.begin() + oParams, from.Bytes.end(), Bytes.begin() + oParams);
}

bool ParseRouteHeader(const QByteArray &bytes, TRouteFileHeader &header)
{
    if (bytes.size() < kRouteHeaderSize)
        return false;
    // Six bytes are compared, so the NUL after the letters counts too; the name's length byte
    // follows at offset 6.
    const bool current = std::memcmp(bytes.constData(), "MvR11\0", 6) == 0;
    const bool legacy = std::memcmp(bytes.constData(), "MvR10\0", 6) == 0;
    if (!current && !legacy)
        return false;
    header.Legacy = legacy;
    header.Name = ReadShortString(reinterpret_cast<const std::uint8_t *>(bytes.constData()) + 6);
    return true;
}

QByteArray PackRouteHeader(const QString &name)
{
    QByteArray out(kRouteHeaderSize, '\0');
    std::memcpy(out.data(), "MvR11", 5);
    WriteShortString(reinterpret_cast<std::uint8_t *>(out.data()) + 6, name);
    return out;
}

std::vector<TRouteItem> ParseRouteItems(const QByteArray &bytes, int from, bool legacy)
{
    std::vector<TRouteItem> items;
    // From 67, a file of 900 bytes gives two items: 67 + 2 * 406 = 879, and the last 21 bytes are
    // left out.
    for (qsizetype at = from; at >= 0 && at + kRouteItemSize <= bytes.size(); at += kRouteItemSize) {
        TRouteItem item;
        std::memcpy(item.Bytes.data(), bytes.constData() + at, kRouteItemSize);
        item.ClearUndefined();
        // Legacy 5 becomes 7, a machine, and 8 becomes 10, a point; the cap keeps 254 and 255 from
        // wrapping to 0 and 1 in the one-byte field.
        if (legacy && item.Kind() > 4)
            item.SetKind(std::min(item.Kind() + 2, 255));
        items.push_back(item);
    }
    return items;
}

QByteArray PackRouteFile(const QString &name, const std::vector<TRouteItem> &items)
{
    QByteArray out = PackRouteHeader(name);
    out.reserve(kRouteHeaderSize + qsizetype(items.size()) * kRouteItemSize);
    for (const TRouteItem &item : items)
        out.append(reinterpret_cast<const char *>(item.Bytes.data()), kRouteItemSize);
    return out;
}
