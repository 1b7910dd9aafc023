#include "platform/base/guid.hpp"

#include <gtest/gtest.h>

TEST(Guid, FormatsBracedUpperCaseAndParsesBack) {
  constexpr GUID g = make_guid("{0123abcd-4567-89ab-cdef-0123456789AB}");
  EXPECT_EQ(format_guid(g), "{0123ABCD-4567-89AB-CDEF-0123456789AB}");
  EXPECT_EQ(parse_guid(format_guid(g)), g);
  EXPECT_EQ(parse_guid(format_guid_u16(g)), g);
}

TEST(Guid, RejectsMalformedText) {
  for (const char* bad :
       {"", "0123ABCD-4567-89AB-CDEF-0123456789AB", "{0123ABCD-4567-89AB-CDEF-0123456789AB",
        "{0123ABCD-4567-89AB-CDEF-0123456789AG}", "{0123ABCD_4567-89AB-CDEF-0123456789AB}",
        "{0123ABCD-4567-89AB-CDEF-0123456789AB}x", "{0123ABCD-4567-89AB-CDEF0-123456789AB}"})
    EXPECT_FALSE(parse_guid(std::string_view(bad)).has_value()) << bad;
}

TEST(Guid, BytesAreInMemoryOrderAndOrderingIsByField) {
  constexpr GUID g = make_guid("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  auto b = guid_bytes(g);
  const std::uint8_t want[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[std::size_t(i)], want[i]) << i;
  EXPECT_LT(make_guid("{00000001-0000-0000-0000-000000000000}"),
            make_guid("{00000002-0000-0000-0000-000000000000}"));
  EXPECT_LT(make_guid("{00000002-0000-0000-0000-000000000000}"),
            make_guid("{00000002-0000-0000-0000-000000000001}"));
}
