// How bytes read as values, in either byte order, at any address.
#include "engine/kernels/values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vantrel {
namespace {

TEST(ValuesTest, BytesReadInEitherOrder) {
  const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  struct Case {
    int width;
    ByteOrder order;
    std::uint64_t raw;
  };
  const Case cases[] = {
      {1, ByteOrder::Little, 0x01},
      {1, ByteOrder::Big, 0x01},
      {2, ByteOrder::Little, 0x0201},
      {2, ByteOrder::Big, 0x0102},
      {3, ByteOrder::Little, 0x030201},
      {3, ByteOrder::Big, 0x010203},
      {4, ByteOrder::Big, 0x01020304},
      {8, ByteOrder::Little, 0x0807060504030201ull},
      {8, ByteOrder::Big, 0x0102030405060708ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.order == ByteOrder::Big ? " big" : " little"));
    EXPECT_EQ(rawValueAt(bytes, c.width, c.order), c.raw);
    // One byte further on, where no value of two bytes or more is aligned.
    unsigned char shifted[sizeof bytes + 1] = {0xEE};
    for (std::size_t k = 0; k < sizeof bytes; ++k) shifted[k + 1] = bytes[k];
    EXPECT_EQ(rawValueAt(shifted + 1, c.width, c.order), c.raw);
  }
}

}  // namespace
}  // namespace vantrel
