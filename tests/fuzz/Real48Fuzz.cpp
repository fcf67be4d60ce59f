// The 6-byte real and the record reader: every 6-byte real converts to a double and back to
// itself, every double converts to the nearest 6-byte real, and reads past a record's end give
// zeros and raise the overrun flag instead of touching memory beyond it.
#include "fuzz/FuzzSupport.h"
#include "platform/BinaryIO.h"
#include "platform/Real48.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

void RoundTrips(const std::uint8_t *b)
{
    const double d = Real48ToDouble(b);
    FUZZ_CHECK(std::isfinite(d));
    std::uint8_t back[6];
    DoubleToReal48(d, back);
    if (b[0] == 0) {
        // Exponent 0 is the value 0, whatever the other bytes hold.
        FUZZ_CHECK(d == 0.0);
        FUZZ_CHECK(std::all_of(back, back + 6, [](std::uint8_t x) { return x == 0; }));
    } else {
        FUZZ_CHECK(std::memcmp(back, b, 6) == 0);
    }
}

void FromDouble(double v)
{
    const TReal48 r = TReal48::FromDouble(v);
    const double back = r.ToDouble();
    if (std::isnan(v)) {
        FUZZ_CHECK(back == 0.0);
        return;
    }
    const double largest = std::ldexp(2.0 - std::ldexp(1.0, -39), 126);
    const double a = std::fabs(v);
    if (a > largest) {
        FUZZ_CHECK(std::fabs(back) == largest && std::signbit(back) == std::signbit(v));
    } else if (a >= std::ldexp(1.0, -128)) {
        // Rounded to 39 fraction bits: half a unit of the last place at most.
        FUZZ_CHECK(std::fabs(back - v) <= a * std::ldexp(1.0, -39));
        FUZZ_CHECK(std::signbit(back) == std::signbit(v));
    } else {
        FUZZ_CHECK(std::fabs(back) <= std::ldexp(1.0, -128));
    }
}

void ReadRecord(FuzzedDataProvider &in)
{
    const std::vector<std::uint8_t> record = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64));
    // A heap copy of exactly the record's size, so a read past it is seen.
    std::vector<char> bytes(record.begin(), record.end());
    TByteReader r(bytes.data(), int(bytes.size()));
    while (in.remaining_bytes() > 0) {
        const int before = r.Pos();
        bool seeked = false;
        switch (in.ConsumeIntegralInRange<int>(0, 11)) {
        case 0: r.U8(); break;
        case 1: r.U16(); break;
        case 2: r.U32(); break;
        case 3: r.U64(); break;
        case 4: r.F32(); break;
        case 5: r.F64(); break;
        case 6: FUZZ_CHECK(std::isfinite(r.Real48())); break;
        case 7: r.AnsiField(in.ConsumeIntegralInRange<int>(-2, 80)); break;
        case 8: r.OemField(in.ConsumeIntegralInRange<int>(-2, 80)); break;
        case 9: {
            const int n = in.ConsumeIntegralInRange<int>(-2, 80);
            const QByteArray b = r.Bytes(n);
            FUZZ_CHECK(b.size() == std::max(n, 0));
            break;
        }
        case 10:
            r.Seek(in.ConsumeIntegralInRange<int>(-8, 80));
            seeked = true;
            break;
        default: {
            std::array<char, 80> dst{};
            r.Read(dst.data(), in.ConsumeIntegralInRange<int>(0, 80));
            break;
        }
        }
        // A read that took bytes outside the record says so (a seek alone is no read).
        const bool read = r.Pos() != before && !seeked;
        if (read && (before < 0 || r.Pos() > r.Size()))
            FUZZ_CHECK(r.Overrun());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size >= 6)
        RoundTrips(data);
    if (size >= 8) {
        double v;
        std::memcpy(&v, data, 8);
        FromDouble(v);
    }
    FuzzedDataProvider in(data, size);
    ReadRecord(in);
    return 0;
}
