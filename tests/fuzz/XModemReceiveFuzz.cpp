// The XModem receiver against any bytes a sender may put on the line: the input goes out of the
// master side of a pseudo-terminal once the receiver asks with "C", into a buffer of one to four
// blocks, continued while the receiver says its buffer is full. Every call stores a multiple of
// 128 bytes within the room it was given, ends in a state it may end in, and every block stored
// is the data of a sound packet of the input (its bytes followed by their CRC, high byte first).
#include "fuzz/FuzzSupport.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/common/XModem.h"
#include "IMPORT/xmodem/XModemPeer.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    static bool quiet = [] {
        LinkLog()->set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    xpeer::Line line;
    if (!line.Ok())
        return 0;
    LinkParams.ComDevices[0] = line.SlavePath();
    TXModem x;
    x.Limits.CrcRequestMs = 20;
    x.Limits.Port = TComTimeouts{2, 0, 5, 0, 100};
    FUZZ_CHECK(x.Open(115200, 1, 'n'));
    const std::vector<std::uint8_t> input(data + 1, data + size);
    line.Run([&input](xpeer::Line &l) {
        if (l.Expect('C', 500))
            l.Put(input);
    });
    const int capacity = 128 * (1 + data[0] % 4);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(capacity));
    for (int call = 0; call < 64; ++call) {
        int received = -1;
        const std::uint8_t state = x.ReceiveData(buffer.data(), capacity, received);
        FUZZ_CHECK(state == 0 || state == 2 || state == 3);
        FUZZ_CHECK(received >= 0 && received <= capacity && received % 128 == 0);
        for (int at = 0; at < received; at += 128) {
            const std::uint16_t crc = xpeer::Crc(buffer.data() + at, 128);
            std::vector<std::uint8_t> needle(buffer.begin() + at, buffer.begin() + at + 128);
            needle.push_back(std::uint8_t(crc >> 8));
            needle.push_back(std::uint8_t(crc & 0xFF));
            FUZZ_CHECK(std::search(input.begin(), input.end(), needle.begin(), needle.end()) != input.end());
        }
        if (state != 3)
            break;
    }
    line.Join();
    return 0;
}
