// A stand-in for the collector maker's link library, written from the interface table of the
// collector import alone: EntryPoint offers measurement blocks through the host's callback. What it
// offers is chosen by HaldenSimSetScenario; HaldenSimReferences tells whether the host left the
// blocks' reference counts balanced.
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct Block;
// The table of operations, by position: 0 query, 1 add reference, 2 release, 3 rate, 4 count,
// 5-8 unused, 9 scale, 10 values, 11 kind, 12 channel.
struct Ops {
    void *query;
    std::uint32_t (*addRef)(Block *);
    std::uint32_t (*release)(Block *);
    double (*rate)(Block *);
    std::int32_t (*count)(Block *);
    void *unused[4];
    double (*scale)(Block *);
    const void *(*values)(Block *);
    std::uint8_t (*kind)(Block *);
    std::int32_t (*channel)(Block *);
};

struct Block {
    const Ops *ops;
    int refs = 1;
    double rateValue = 0;
    std::int32_t countValue = 0;
    double scaleValue = 0;
    std::uint8_t kindValue = 0;
    std::int32_t channelValue = 0;
    std::vector<std::int16_t> words;
    std::vector<float> floats;
    bool noValues = false;
};

int outstanding = 0;
int scenario = 0;
int scaleCalls = 0;

std::uint32_t AddRef(Block *b) { ++outstanding; return std::uint32_t(++b->refs); }
std::uint32_t Release(Block *b) { --outstanding; return std::uint32_t(--b->refs); }
double Rate(Block *b) { return b->rateValue; }
std::int32_t Count(Block *b) { return b->countValue; }
double Scale(Block *b) { ++scaleCalls; return b->scaleValue; }
const void *Values(Block *b)
{
    if (b->noValues)
        return nullptr;
    return b->floats.empty() ? static_cast<const void *>(b->words.data()) : static_cast<const void *>(b->floats.data());
}
std::uint8_t Kind(Block *b) { return b->kindValue; }
std::int32_t Channel(Block *b) { return b->channelValue; }

const Ops kOps = {nullptr, AddRef, Release, Rate, Count, {nullptr, nullptr, nullptr, nullptr}, Scale, Values, Kind, Channel};

using Callback = bool (*)(std::int32_t, double, void *);

Block TimeBlock(std::uint8_t kind, std::int32_t channel, int n, double rate, double scale, double hz, double amplitude)
{
    Block b{&kOps};
    b.kindValue = kind;
    b.channelValue = channel;
    b.rateValue = rate;
    b.scaleValue = scale;
    b.countValue = n;
    for (int i = 0; i < n; ++i)
        b.words.push_back(std::int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate))));
    return b;
}

Block Pulses(int n, double rate, double hz)
{
    Block b{&kOps};
    b.kindValue = 0x13;  // time signal, voltage: the tacho mark
    b.rateValue = rate;
    b.countValue = n;
    const double period = rate / hz;
    for (int i = 0; i < n; ++i)
        b.words.push_back(std::fmod(i, period) < period * 0.2 ? 2000 : 0);
    return b;
}

Block Spectrum(std::int32_t channel, int n, double rate, double scale)
{
    Block b{&kOps};
    b.kindValue = 0x15;  // spectrum, velocity
    b.channelValue = channel;
    b.rateValue = rate;
    b.scaleValue = scale;
    b.countValue = n;
    for (int i = 0; i < n; ++i)
        b.floats.push_back(i == 25 ? 8.0f : 0.1f);
    return b;
}

// 15 March 1998 10:20:30 and 2 June 2024 08:00:00 as days since 30 December 1899.
constexpr double kMarch1998 = 35869 + (10 * 3600 + 20 * 60 + 30) / 86400.0;
constexpr double kJune2024 = 45445 + 8 / 24.0;

void Offer(Callback cb, std::int32_t number, double when, Block b)
{
    cb(number, when, &b);
    --b.refs;  // the library's own reference ends with the call
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void HaldenSimSetScenario(int s)
{
    scenario = s;
    outstanding = 0;
    scaleCalls = 0;
}

extern "C" __attribute__((visibility("default"))) int HaldenSimReferences() { return outstanding; }
extern "C" __attribute__((visibility("default"))) int HaldenSimScaleCalls() { return scaleCalls; }

extern "C" __attribute__((visibility("default"))) std::int32_t EntryPoint(std::int32_t a, std::int32_t b, Callback cb)
{
    if (a != 2 || b != 1 || !cb)
        return -1;
    switch (scenario) {
    case 0:  // a measurement of four channels, two blocks of kinds the host must skip, a second measurement
        Offer(cb, 7, kMarch1998, TimeBlock(0x10, 1, 2048, 2560, 0.01, 50, 1000));  // acceleration
        Offer(cb, 7, kMarch1998, Spectrum(2, 400, 0.5, 0.5));
        Offer(cb, 7, kMarch1998, TimeBlock(0x12, 3, 2048, 2560, 0, 25, 300));      // displacement, raw values
        Offer(cb, 7, kMarch1998, Pulses(2560, 2560, 25));
        Offer(cb, 7, kMarch1998, TimeBlock(0x18, 4, 16, 2560, 1, 50, 10));          // bits 2-3 = 2: refused
        Offer(cb, 7, kMarch1998, TimeBlock(0x20, 5, 16, 2560, 1, 50, 10));          // high bits 2: refused
        Offer(cb, 8, kJune2024, TimeBlock(0x11, 1, 1024, 2560, 0.001, 40, 5000));  // velocity
        return 1;
    case 1:  // nothing to offer
        return 1;
    case 2: {  // blocks that announce what they do not hold
        Block negative = TimeBlock(0x10, 1, 16, 2560, 1, 50, 10);
        negative.countValue = -5;
        Offer(cb, 1, kJune2024, negative);
        Block huge = TimeBlock(0x10, 1, 16, 2560, 1, 50, 10);
        huge.countValue = 0x7fffffff;
        Offer(cb, 2, kJune2024, huge);
        Block missing = TimeBlock(0x10, 1, 16, 2560, 1, 50, 10);
        missing.noValues = true;
        Offer(cb, 3, kJune2024, missing);
        Block still = TimeBlock(0x10, 1, 16, 0, 1, 50, 10);  // rate 0
        Offer(cb, 4, kJune2024, still);
        cb(5, kJune2024, nullptr);
        return 1;
    }
    default:
        return 0;
    }
}
