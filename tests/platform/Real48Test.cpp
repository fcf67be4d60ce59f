#include "platform/Real48.h"

#include <gtest/gtest.h>

TEST(Real48, KnownVector)
{
    const std::uint8_t b[6] = {0x7E, 0xC3, 0xF5, 0x28, 0x5C, 0x0F};
    EXPECT_NEAR(Real48ToDouble(b), 0.14, 1e-12);
    std::uint8_t out[6];
    DoubleToReal48(0.14, out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), std::vector<std::uint8_t>(b, b + 6));
}
