/*
 * Builds the byte image of one time-signal record, with all numbers little-endian. Tavro1Record
 * fills zeroed arrays at fixed offsets, lists date, time, description and one data item per
 * channel, and Container chains that list into one block. The small writers only overwrite bytes,
 * so an array must have its full size before they are called. SineSamples supplies sample values
 * for the channels.
 */
#include "IMPORT/sim/SimImages.h"

#include <cmath>
#include <cstring>

namespace linksim {

namespace {
void P32(QByteArray &b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}
void P16(QByteArray &b, int at, std::uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void PF(QByteArray &b, int at, float f)
{
    std::uint32_t v;
    // Copies the bits, not the value: 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
    std::memcpy(&v, &f, 4);
    P32(b, at, v);
}

struct Item {
    std::uint32_t key;
    QByteArray data;
};

// The container: magic, 12 bytes kept by the reader, then the items chained by their offsets.
QByteArray Container(const std::vector<Item> &items)
{
    QByteArray b(16, '\0');
    P32(b, 0, 0x45ADC346u);
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        QByteArray head(28, '\0');
        P32(head, 0, std::uint32_t(items[i].data.size()));
        P32(head, 4, items[i].key);
        // Offsets count from the first item, just after the 16 header bytes. With a 10-byte date
        // and a 4-byte time, the first three items start at 0, 38 and 70.
        offset += 28 + std::uint32_t(items[i].data.size());
        P32(head, 12, i + 1 < items.size() ? offset : 0);
        P32(head, 24, 0xC0BAAB0Cu);
        b += head + items[i].data;
    }
    return b;
}
}  // namespace

QByteArray Tavro1Record(std::uint32_t number, const std::vector<ImageChannel> &channels, float timeStep, int day, int month,
                        int year, int hour, int minute, int second)
{
    QByteArray description(512, '\0');
    description[0] = char(channels.size());
    // The tables at 4 and 28 have room for six entries: a seventh type would land at 28, on the
    // first zero offset.
    for (std::size_t i = 0; i < channels.size() && i < 6; ++i) {
        const ImageChannel &c = channels[i];
        P32(description, int(4 + 4 * i), c.type);
        P16(description, int(28 + 2 * i), c.zero);
        PF(description, int(40 + 4 * i), c.scale);
        const int e = int(145 + 48 * i);
        description[e] = 2;  // bytes per sample
        P32(description, e + 3, std::uint32_t(c.samples.size()));
        description[e + 14] = 4;  // signed 16-bit
    }
    PF(description, 92, timeStep);
    P32(description, 240, number);
    P32(description, 244, 0);  // time signals
    QByteArray date(10, '\0');
    date[0] = char(day);
    date[2] = char(month);
    P16(date, 4, std::uint16_t(year));
    QByteArray time(4, '\0');
    time[0] = char(hour);
    time[1] = char(minute);
    time[2] = char(second);
    std::vector<Item> items{{8, date}, {7, time}, {1, description}};
    for (const ImageChannel &c : channels) {
        QByteArray data(int(2 * c.samples.size()), '\0');
        for (std::size_t j = 0; j < c.samples.size(); ++j)
            P16(data, int(2 * j), std::uint16_t(c.samples[j]));
        items.push_back({c.type == 3 ? 3u : 2u, data});
    }
    // The 9 leading bytes: the record type (0) and number as dwords, then a byte the decoder skips.
    QByteArray lead(9, '\0');
    P32(lead, 4, number);
    return lead + Container(items);
}

std::vector<std::int16_t> SineSamples(int n, double periods, double amplitude)
{
    // A negative n gives an empty result, and for n = 0 the division below is not reached. Four
    // samples of one period at amplitude 100 are 0, 100, 0, -100.
    std::vector<std::int16_t> s(std::size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        s[std::size_t(i)] = std::int16_t(std::lround(amplitude * std::sin(2 * M_PI * periods * i / n)));
    return s;
}

}  // namespace linksim
