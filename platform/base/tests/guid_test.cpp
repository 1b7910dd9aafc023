/*
 * Checks GUIDs in their braced text form, as fields and as bytes, and the Windows-style calls that
 * create, print and parse them. Most tests start from a known text, convert it and compare the
 * result or convert it back; malformed texts must be refused by both parsers.
 */
#include "platform/base/guid.hpp"

#include <gtest/gtest.h>

TEST(Guid, FormatsBracedUpperCaseAndParsesBack) {
  // constexpr makes the compiler parse the text; its mixed case shows that lower-case digits are
  // read but upper-case ones written.
  constexpr GUID g = make_guid("{0123abcd-4567-89ab-cdef-0123456789AB}");
  EXPECT_EQ(format_guid(g), "{0123ABCD-4567-89AB-CDEF-0123456789AB}");
  EXPECT_EQ(parse_guid(format_guid(g)), g);
  EXPECT_EQ(parse_guid(format_guid_u16(g)), g);
}

TEST(Guid, RejectsMalformedText) {
  // One fault each: no text, no braces, no closing brace, a digit past F, an underscore for a
  // dash, text after the brace, a dash one place late.
  for (const char* bad :
       {"", "0123ABCD-4567-89AB-CDEF-0123456789AB", "{0123ABCD-4567-89AB-CDEF-0123456789AB",
        "{0123ABCD-4567-89AB-CDEF-0123456789AG}", "{0123ABCD_4567-89AB-CDEF-0123456789AB}",
        "{0123ABCD-4567-89AB-CDEF-0123456789AB}x", "{0123ABCD-4567-89AB-CDEF0-123456789AB}"})
    EXPECT_FALSE(parse_guid(std::string_view(bad)).has_value()) << bad;
}

TEST(Guid, BytesAreInMemoryOrderAndOrderingIsByField) {
  constexpr GUID g = make_guid("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  auto b = guid_bytes(g);
  // The first three fields lie low byte first, so 00112233 becomes 33 22 11 00; the last eight
  // bytes stay as written.
  const std::uint8_t want[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[std::size_t(i)], want[i]) << i;
  EXPECT_LT(make_guid("{00000001-0000-0000-0000-000000000000}"),
            make_guid("{00000002-0000-0000-0000-000000000000}"));
  // The first fields tie here, so the last byte has to decide.
  EXPECT_LT(make_guid("{00000002-0000-0000-0000-000000000000}"),
            make_guid("{00000002-0000-0000-0000-000000000001}"));
}

TEST(Guid, RandomUuidsAreVersion4AndDistinct) {
  UUID a, b;
  ASSERT_EQ(UuidCreate(&a), RPC_S_OK);
  ASSERT_EQ(UuidCreate(&b), RPC_S_OK);
  EXPECT_NE(a, b);
  for (const UUID& u : {a, b}) {
    // The version is the top four bits of Data3 and the variant the top two of Data4[0]: 4C13
    // gives 4, and BF & C0 gives 80.
    EXPECT_EQ(u.Data3 >> 12, 4);
    EXPECT_EQ(u.Data4[0] & 0xC0, 0x80);
  }
}

TEST(Guid, OleTextFormsRoundTripAndRefuseWhatIsNoBracedGuid) {
  const GUID g = make_guid("{2511F76C-72E6-4C13-BFCD-E2D581347555}");
  // 38 characters and the terminator; the returned length counts both.
  char16_t text[39];
  EXPECT_EQ(StringFromGUID2(g, text, 38), 0);  // no room for the terminator
  ASSERT_EQ(StringFromGUID2(g, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{2511F76C-72E6-4C13-BFCD-E2D581347555}");
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(u"{2511f76c-72e6-4c13-bfcd-e2d581347555}", &back), S_OK);
  EXPECT_EQ(back, g);
  for (const char16_t* bad : {u"", u"2511F76C-72E6-4C13-BFCD-E2D581347555", u"valdrin.Extension",
                              u"{2511F76C-72E6-4C13-BFCD-E2D58134755}"}) {
    EXPECT_EQ(CLSIDFromString(bad, &back), CO_E_CLASSSTRING);
    // `back` still holds `g` before the first bad text, so this shows that a failure overwrites
    // the result.
    EXPECT_EQ(back, GUID_NULL);
  }
  EXPECT_EQ(CLSIDFromString(nullptr, &back), E_INVALIDARG);
}
