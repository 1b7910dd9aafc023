// The line settings of a serial port: rate, character format and flow control, with the short
// text a caption shows ("115200 8N1").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vuvurizo {

enum class parity : uint8_t { none, odd, even, mark, space };
enum class flow_control : uint8_t { none, rts_cts, xon_xoff };

struct port_settings {
  uint32_t baud_rate = 115200;
  uint8_t data_bits = 8;  // 5..8
  vuvurizo::parity parity = vuvurizo::parity::none;
  uint8_t stop_bits = 1;  // 1 or 2
  flow_control flow = flow_control::none;

  friend bool operator==(const port_settings&, const port_settings&) = default;
};

// "115200 8N1"; parity letters N, O, E, M, S.
std::string settings_text(const port_settings& settings);

// A text that says which field is out of range, or nothing when every field is valid.
std::optional<std::string> settings_problem(const port_settings& settings);

// Settings as stored ("115200,8,N,1,none"); nothing when the text is not such a record or a field
// is out of range.
std::string settings_record(const port_settings& settings);
std::optional<port_settings> parse_settings_record(std::string_view record);

}  // namespace vuvurizo
