// Typed fields of a byte image: where their bytes go, and what is left alone.
#include "kit/util/byte_image.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

using dorvex::ByteImage;
using dorvex::DwordField;

// A double word is stored low byte first and read back with its sign; the
// bytes around it keep what they held.
TEST(ByteImage, DoubleWordsAreLittleEndianAndSigned)
{
    ByteImage<8> image;
    image.bytes.fill(0x55);
    const DwordField field{2};
    image.set_uint32(field, 0x89ABCDEFU);
    EXPECT_EQ(image.bytes, (std::array<std::uint8_t, 8>{0x55, 0x55, 0xEF, 0xCD, 0xAB, 0x89, 0x55, 0x55}));
    EXPECT_EQ(image.uint32(field), 0x89ABCDEFU);
    EXPECT_EQ(image.int32(field), static_cast<std::int32_t>(0x89ABCDEFU));
    image.set_int32(field, -2);
    EXPECT_EQ(image.bytes, (std::array<std::uint8_t, 8>{0x55, 0x55, 0xFE, 0xFF, 0xFF, 0xFF, 0x55, 0x55}));
    EXPECT_EQ(image.int32(field), -2);
}

}  // namespace
