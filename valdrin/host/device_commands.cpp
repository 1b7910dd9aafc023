// valdrinhost's device commands: the machine's serial ports, device-change notifications, and
// the stream format of the device properties.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/utf.hpp"
#include "platform/devices/com_arbiter.hpp"
#include "platform/devices/device_description.hpp"
#include "platform/devices/device_source.hpp"
#include "valdrin/device_properties.hpp"
#include "valdrin/devices/hardware_notifier_object.hpp"
#include "valdrin/host/commands.hpp"
#include "valdrin/memory_stream.hpp"

namespace valdrinhost {
namespace {

namespace dp = valdrin::device_properties;
namespace dev = tess::devices;

int usage(const char* text) {
  std::fprintf(stderr, "usage: valdrinhost %s\n", text);
  return 2;
}

std::string utf8(const std::u16string& s) { return tess::utf16_to_utf8(s); }
std::u16string utf16(const std::string& s) { return tess::utf8_to_utf16(s); }

// Base 0 reads "16", "0x10" and "020" alike as 16. The whole text has to be used up: "12x" stops
// after 2 of 3 characters and gives null, and an empty text throws inside stoull and gives null
// too.
std::optional<std::uint64_t> number(const std::string& text) {
  try {
    std::size_t used = 0;
    const std::uint64_t value = std::stoull(text, &used, 0);
    if (used != text.size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A property of `name` made from `args`; null when they do not fit.
std::unique_ptr<properties::base> make_property(const std::string& name, const args_t& args) {
  const auto n = args.size();
  if (name == "data-source" && n == 2) {
    const auto a = number(args[0]), b = number(args[1]);
    // When a number does not parse, control leaves the chain and reaches the null return at the
    // end, as in the other numeric branches.
    if (a && b) return std::make_unique<dp::DataSource>(*a, *b);
  } else if (name == "device-color" && n <= 16) {
    // Fewer than 16 values are allowed; the bytes not named keep what the DeviceColor constructor
    // gave them.
    auto color = std::make_unique<dp::DeviceColor>();
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = number(args[i]);
      // Checked before the cast, which would otherwise turn 256 into 0 without notice.
      if (!v || *v > 0xFF) return nullptr;
      color->value[i] = static_cast<std::uint8_t>(*v);
    }
    return color;
  } else if (name == "friendly-name" && (n == 1 || n == 2)) {
    return std::make_unique<dp::FriendlyName>(utf16(args[0]), n == 2 ? utf16(args[1]) : u"");
  } else if (name == "capture-filter" && n == 2) {
    auto filter = std::make_unique<dp::CaptureFilter>();
    filter->first = utf16(args[0]);
    filter->second = utf16(args[1]);
    return filter;
  } else if (name == "category-filter" && n == 4) {
    const auto enabled = number(args[2]), kind = number(args[3]);
    // The kind is stored in 32 bits, so larger numbers are refused; 0x100000001 would otherwise be
    // cut to 1. The enabled argument may be any number, and all but 0 mean true.
    if (enabled && kind && *kind <= 0xFFFFFFFF)
      return std::make_unique<dp::CategoryFilter>(utf16(args[0]), utf16(args[1]), *enabled != 0,
                                                  static_cast<std::uint32_t>(*kind));
  } else if (name == "hardware-ids") {
    // Takes any number of arguments; none at all makes an empty list, which run_prop_load uses as
    // its blank object.
    std::vector<std::u16string> ids;
    for (const auto& a : args) ids.push_back(utf16(a));
    return std::make_unique<dp::HardwareIds>(std::move(ids));
  } else if (name == "port-number" && n == 1) {
    auto port = std::make_unique<properties::PortNumber>();
    return port;
  } else if (name == "dev-inst" && n == 1) {
    const auto v = number(args[0]);
    if (v && *v <= 0xFFFFFFFF) return std::make_unique<dp::DevInst>(static_cast<std::uint32_t>(*v));
  } else if (name == "vector-icon" && n == 1) {
    const auto v = number(args[0]);
    if (v && *v <= 0xFFFFFFFF) return std::make_unique<dp::VectorIcon>(static_cast<std::uint32_t>(*v));
  } else if (name == "virtual-device" && n == 0) {
    return std::make_unique<dp::VirtualDevice>();
  }
  return nullptr;
}

// The fields of a loaded property as name=value pairs.
std::string fields(const properties::base& p) {
  // Stays empty for a property class that has no branch below, and run_prop_load then prints a
  // blank line.
  std::string out;
  auto add = [&](const std::string& name, const std::string& value) {
    // The separator goes in front of each pair but the first, giving for example "first=1
    // second=2".
    out += (out.empty() ? "" : " ") + name + "=" + value;
  };
  if (auto* v = dynamic_cast<const dp::DataSource*>(&p)) {
    add("first", std::to_string(v->value[0]));
    add("second", std::to_string(v->value[1]));
  } else if (auto* v = dynamic_cast<const dp::DeviceColor*>(&p)) {
    std::string hex;
    for (auto b : v->value) {
      // Two digits and the terminating null; the fixed width keeps 5 as "05", so each byte can be
      // found by its position.
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    add("value", hex);
  } else if (auto* v = dynamic_cast<const dp::FriendlyName*>(&p)) {
    add("name", utf8(v->name));
    add("description", utf8(v->description));
    // No command-line argument sets this field, so a value here comes from the loaded stream or
    // the constructor.
    add("third", utf8(v->third));
  } else if (auto* v = dynamic_cast<const dp::CaptureFilter*>(&p)) {
    add("first", utf8(v->first));
    add("second", utf8(v->second));
  } else if (auto* v = dynamic_cast<const dp::CategoryFilter*>(&p)) {
    add("name", utf8(v->name));
    add("text", utf8(v->text));
    add("enabled", v->enabled ? "1" : "0");
    add("kind", std::to_string(v->kind));
  } else if (auto* v = dynamic_cast<const dp::HardwareIds*>(&p)) {
    // The count comes first, so an empty list prints "count=0" rather than nothing.
    add("count", std::to_string(v->ids.size()));
    for (std::size_t i = 0; i < v->ids.size(); ++i) add("id" + std::to_string(i), utf8(v->ids[i]));
  }
  return out;
}

void print_hresult(HRESULT hr) { std::printf("0x%08X\n", static_cast<unsigned>(hr)); }

}  // namespace

int run_ports(const args_t& args) {
  if (!args.empty()) return usage("ports");
  const auto present = dev::current_source().enumerate();
  // A failed listing exits with 1, while a machine without ports has an empty list, prints nothing
  // and exits with 0.
  if (!present) {
    std::fputs("valdrinhost: the serial ports could not be listed\n", stderr);
    return 1;
  }
  const auto numbers = dev::com_arbiter{}.assign(*present);
  // Keyed by the COM number, so the output is in numeric order: COM2 comes before COM10, which
  // sorting the text would reverse.
  std::map<int, std::string> lines;
  for (const auto& device : *present) {
    const auto it = numbers.find(device.syspath);
    // A device to which the arbiter gave no number is left out of the list.
    if (it == numbers.end()) continue;
    const auto text = dev::describe(device, it->second);
    std::vector<std::u16string> ids;
    for (const auto& id : text.hardware_ids) ids.push_back(utf16(id));
    std::string joined;
    // The ids pass through the property class, so the output shows the list as the property holds
    // it. The loop reads a data member of the temporary, which keeps the temporary alive until the
    // loop ends; a getter returning a reference would not do so before C++23.
    for (const auto& id : dp::HardwareIds(std::move(ids)).ids)
      joined += (joined.empty() ? "" : ";") + utf8(id);
    // Four columns separated by tabs: port, friendly name, class name and the hardware ids joined
    // by semicolons.
    lines[it->second] = "COM" + std::to_string(it->second) + "\t" + text.friendly_name + "\t" +
                        utf8(dev::ports_class_name) + "\t" + joined;
  }
  for (const auto& [com, line] : lines) std::printf("%s\n", line.c_str());
  return 0;
}

int run_watch_ports(const args_t& args) {
  // A wrong number of arguments becomes the same null as an unreadable number, so one test covers
  // both.
  const auto seconds = args.size() == 1 ? number(args[0]) : std::nullopt;
  if (!seconds) return usage("watch-ports SECONDS");
  // As the extension subscribes; the call runs on the notifier's thread here (no UI thread).
  const auto notifier =
      valdrin::make_hardware_notifier(dev::current_source(), valdrin::deliver_on_ui_thread(nullptr));
  // The lambda captures nothing, so it depends on no local of this function although it runs on
  // another thread.
  const HDEVNOTIFY subscription = notifier->Subscribe(&GUID_DEVINTERFACE_COMPORT, [] {
    std::puts("refresh");
    // Output into a pipe is buffered in blocks; without the flush a reader would see the refreshes
    // only when the command ends.
    std::fflush(stdout);
  });
  // Holds this thread for the whole watch, since returning earlier would end the subscription and
  // with it the output.
  std::this_thread::sleep_for(std::chrono::seconds(*seconds));
  notifier->Unsubscribe(subscription);
  return 0;
}

int run_prop_save(const args_t& args) {
  if (args.empty()) return usage("prop-save CLASS ARGS...");
  const auto property = make_property(args[0], args_t(args.begin() + 1, args.end()));
  if (!property) return usage("prop-save CLASS ARGS...");
  valdrin::growing_stream stream;
  const HRESULT hr = property->save(&stream);
  // A failing save is a result to show, not a misuse of the command: the code is printed and the
  // exit code stays 0. Loading does the same.
  if (FAILED(hr)) {
    print_hresult(hr);
    return 0;
  }
  std::string hex;
  for (auto b : stream.bytes()) {
    char two[4];
    // The space goes in front of all bytes but the first. The longest piece is a space and two
    // digits, which with the null fills the four characters.
    std::snprintf(two, sizeof two, hex.empty() ? "%02x" : " %02x", b);
    hex += two;
  }
  std::printf("%s\n", hex.c_str());
  return 0;
}

int run_prop_load(const args_t& args) {
  if (args.empty()) return usage("prop-load CLASS HEX...");
  std::vector<std::uint8_t> data;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The prefix makes number read hexadecimal: "1f" becomes 31, while "zz" stops after the 0 of
    // the prefix and gives null. With exactly two characters demanded, the value cannot exceed 255
    // and the cast below loses nothing.
    const auto v = number("0x" + args[i]);
    if (args[i].size() != 2 || !v) return usage("prop-load CLASS HEX...");
    data.push_back(static_cast<std::uint8_t>(*v));
  }
  // Each class made empty: the arguments a save would take are not needed for loading.
  static const std::map<std::string, args_t> empty_args = {
      {"data-source", {"0", "0"}},  {"friendly-name", {""}},
      {"capture-filter", {"", ""}}, {"category-filter", {"", "", "0", "0"}},
      {"port-number", {"0"}},       {"dev-inst", {"0"}},
      {"vector-icon", {"0"}},
  };
  const auto found = empty_args.find(args[0]);
  // A class missing from the table is made with no arguments, which suits device-color,
  // hardware-ids and virtual-device. An unknown name also gets this far, and make_property answers
  // it with null.
  const auto property = make_property(args[0], found != empty_args.end() ? found->second : args_t{});
  if (!property) return usage("prop-load CLASS HEX...");
  // The stream reads from data, which is declared earlier and therefore outlives it.
  valdrin::memstream stream(data.data(), data.size());
  const HRESULT hr = property->load(&stream);
  if (FAILED(hr)) {
    print_hresult(hr);
    return 0;
  }
  // Shows the object after load, so the placeholder arguments from the table matter only for
  // fields that load leaves alone.
  std::printf("%s\n", fields(*property).c_str());
  return 0;
}

}  // namespace valdrinhost
