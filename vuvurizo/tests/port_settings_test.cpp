/*
 * Pins the two text forms of a port's settings: the short caption, and the stored record, which
 * must parse back to equal settings or be refused as a whole.
 */
#include "vuvurizo/serial/port_settings.hpp"

#include <gtest/gtest.h>

namespace vuvurizo {
namespace {

TEST(PortSettings, CaptionTextAndStoredRecordRoundTrip) {
  const std::pair<port_settings, std::string> cases[] = {
      {{}, "115200 8N1"},
      {{9600, 7, parity::even, 1, flow_control::rts_cts}, "9600 7E1"},
      {{250000, 5, parity::mark, 2, flow_control::xon_xoff}, "250000 5M2"},
      {{300, 6, parity::space, 1, flow_control::none}, "300 6S1"},
  };
  for (const auto& [settings, text] : cases) {
    EXPECT_EQ(settings_text(settings), text);
    // The caption leaves out flow control, but the record has to carry it, or the rts_cts case
    // would not compare equal.
    EXPECT_EQ(parse_settings_record(settings_record(settings)), settings) << text;
  }
}

TEST(PortSettings, RejectsMalformedOrOutOfRangeRecords) {
  for (const char* record :
       {"", "115200,8,N,1", "115200,9,N,1,none", "115200,8,X,1,none", "115200,8,N,3,none", "0,8,N,1,none",
        "115200,8,N,1,both", "-5,8,N,1,none", "115200,8,N,1,none,extra", "99999999999,8,N,1,none"})
    EXPECT_EQ(parse_settings_record(record), std::nullopt) << record;
}

}  // namespace
}  // namespace vuvurizo
