/*
 * Turns port settings into text and back, and checks their ranges. settings_record and
 * parse_settings_record are a pair that must agree on field order and spelling, while
 * settings_text is a shorter form that leaves out flow control. The two writers index tables by
 * enum value without a check, so they need settings that settings_problem accepts; the parser
 * applies that check itself before it answers.
 */
#include "vuvurizo/serial/port_settings.hpp"

#include <charconv>
#include <vector>

namespace vuvurizo {
namespace {

// Indexed by the parity enum in both directions, so the order must follow its values; a changed
// letter would make existing records unreadable.
constexpr char parity_letters[] = {'N', 'O', 'E', 'M', 'S'};
constexpr std::string_view flow_names[] = {"none", "rts_cts", "xon_xoff"};

// Empty parts are kept, so "a,,b" gives three and an empty text gives one, which lets the parser
// rely on the count. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

template <class T>
bool parse_number(std::string_view text, T& out) {
  // from_chars skips no leading spaces, and the test of `end` refuses anything after the number.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

// 115200 baud, 8 data bits, no parity and 1 stop bit give "115200 8N1".
std::string settings_text(const port_settings& settings) {
  std::string text = std::to_string(settings.baud_rate);
  text += ' ';
  text += char('0' + settings.data_bits);
  text += parity_letters[static_cast<int>(settings.parity)];
  text += char('0' + settings.stop_bits);
  return text;
}

std::optional<std::string> settings_problem(const port_settings& settings) {
  if (settings.baud_rate == 0) return "The baud rate must be greater than 0.";
  if (settings.data_bits < 5 || settings.data_bits > 8) return "The data bits must be 5, 6, 7 or 8.";
  if (settings.stop_bits != 1 && settings.stop_bits != 2) return "The stop bits must be 1 or 2.";
  if (static_cast<int>(settings.parity) > static_cast<int>(parity::space)) return "Unknown parity.";
  if (static_cast<int>(settings.flow) > static_cast<int>(flow_control::xon_xoff))
    return "Unknown flow control.";
  return std::nullopt;
}

// The same settings without flow control give "115200,8,N,1,none".
std::string settings_record(const port_settings& settings) {
  std::string record = std::to_string(settings.baud_rate) + ',' + std::to_string(settings.data_bits) + ',';
  record += parity_letters[static_cast<int>(settings.parity)];
  record += ',' + std::to_string(settings.stop_bits) + ',';
  record += flow_names[static_cast<int>(settings.flow)];
  return record;
}

std::optional<port_settings> parse_settings_record(std::string_view record) {
  auto fields = split(record, ',');
  if (fields.size() != 5) return std::nullopt;
  port_settings settings;
  unsigned data_bits = 0, stop_bits = 0;
  if (!parse_number(fields[0], settings.baud_rate) || !parse_number(fields[1], data_bits) ||
      !parse_number(fields[3], stop_bits) || fields[2].size() != 1)
    return std::nullopt;
  // A plain cast would wrap, turning 264 into a valid 8; values beyond a byte become 0 instead,
  // which settings_problem refuses below.
  settings.data_bits = static_cast<uint8_t>(data_bits > 255 ? 0 : data_bits);
  settings.stop_bits = static_cast<uint8_t>(stop_bits > 255 ? 0 : stop_bits);
  bool parity_found = false;
  for (int i = 0; i < 5; ++i)
    if (parity_letters[i] == fields[2][0]) {
      settings.parity = static_cast<parity>(i);
      parity_found = true;
    }
  bool flow_found = false;
  for (int i = 0; i < 3; ++i)
    if (flow_names[i] == fields[4]) {
      settings.flow = static_cast<flow_control>(i);
      flow_found = true;
    }
  if (!parity_found || !flow_found || settings_problem(settings)) return std::nullopt;
  return settings;
}

}  // namespace vuvurizo
