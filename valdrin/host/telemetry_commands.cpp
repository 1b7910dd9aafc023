// valdrinhost's telemetry commands: the request body for given events, the signature of a text
// and the time zone bias.
#include <charconv>
#include <cstdio>
#include <string>

#include "valdrin/host/commands.hpp"
#include "valdrin/telemetry/batch.hpp"

namespace valdrinhost {
namespace {

int usage(const char* text) {
  std::fprintf(stderr, "usage: valdrinhost %s\n", text);
  return 2;
}

// The whole text must be one decimal number: "12x" fails because `end` stops short, and an empty
// text, a leading blank or a plus sign fails in from_chars. A minus sign is accepted.
bool parse_i64(std::string_view text, std::int64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// category:s1:l1:l2:tm (s1 may hold ':'; the numbers are the last three fields).
bool parse_hit(const std::string& text, valdrin::telemetry_hit& hit) {
  // The category ends at the first colon and the numbers are split off from the right, which lets
  // s1 keep its own colons: "ui:a:b:1:2:3" gives category "ui", s1 "a:b", then 1, 2 and 3.
  const auto first = text.find(':');
  const auto third = text.rfind(':');
  // At index 0 there is nothing to the left, and 0 - 1 would wrap to npos and search the whole
  // text again.
  const auto second =
      third == std::string::npos || third == 0 ? std::string::npos : text.rfind(':', third - 1);
  const auto before =
      second == std::string::npos || second == 0 ? std::string::npos : text.rfind(':', second - 1);
  if (first == std::string::npos || before == std::string::npos || before < first) return false;
  hit.category = text.substr(0, first);
  // With only four fields, as in "ui:1:2:3", both positions are the same colon and s1 is empty;
  // the length formula would wrap to npos and take the rest of the text.
  hit.s1 = first == before ? std::string() : text.substr(first + 1, before - first - 1);
  return parse_i64(std::string_view(text).substr(before + 1, second - before - 1), hit.l1) &&
         parse_i64(std::string_view(text).substr(second + 1, third - second - 1), hit.l2) &&
         parse_i64(std::string_view(text).substr(third + 1), hit.tm);
}

}  // namespace

int run_telemetry_batch(const args_t& args) {
  const char* text = "telemetry-batch --cid GUID --iid GUID --tz BIAS --tm NOW HIT...";
  std::string cid, iid;
  std::int64_t tz = 0, now = 0;
  std::vector<valdrin::telemetry_hit> hits;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool option = a == "--cid" || a == "--iid" || a == "--tz" || a == "--tm";
    // Guarantees that each args[++i] below has a value to read.
    if (option && i + 1 >= args.size()) return usage(text);
    if (a == "--cid") {
      cid = args[++i];
    } else if (a == "--iid") {
      iid = args[++i];
    } else if (a == "--tz") {
      // The range is checked here because the bias is narrowed to 32 bits when the batch is built.
      if (!parse_i64(args[++i], tz) || tz < INT32_MIN || tz > INT32_MAX) return usage(text);
    } else if (a == "--tm") {
      if (!parse_i64(args[++i], now)) return usage(text);
    } else {
      // Anything that is not an option is a hit, kept in the order given; one malformed hit
      // refuses the whole command.
      valdrin::telemetry_hit hit;
      if (!parse_hit(a, hit)) return usage(text);
      hits.push_back(std::move(hit));
    }
  }
  std::printf("%s\n", valdrin::telemetry_batch(cid, iid, std::int32_t(tz), now, hits).c_str());
  return 0;
}

int run_telemetry_sign(const args_t& args) {
  if (args.size() != 2) return usage("telemetry-sign KEY TEXT");
  std::printf("%s\n", valdrin::telemetry_signature(args[0], args[1]).c_str());
  return 0;
}

int run_tz(const args_t& args) {
  if (!args.empty()) return usage("tz");
  std::printf("%d\n", valdrin::time_zone_bias());
  return 0;
}

}  // namespace valdrinhost
