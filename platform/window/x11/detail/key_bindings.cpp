#include "platform/window/x11/detail/key_bindings.hpp"

#include <sys/socket.h>
#include <xcb/record.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/thread_start.hpp"

namespace tess::x11::detail {

namespace {

constexpr std::uint8_t change_keyboard_mapping = XCB_CHANGE_KEYBOARD_MAPPING;
// The kinds of recorded data.
constexpr std::uint8_t from_server = 0, from_client = 1, start_of_data = 4, end_of_data = 5;
// XKB requests that set keys otherwise.
constexpr std::uint8_t xkb_set_map = 9;
constexpr std::uint8_t xkb_get_kbd_by_name = 23;
// Recorded presses kept for the reader at most (it takes each as it reads its event).
constexpr std::size_t notices_kept = 256;

std::uint16_t read16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t read32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

key_bindings::~key_bindings() {
  shut();
  if (thread_.joinable()) thread_.join();
  if (data_ != nullptr) xcb_disconnect(data_);
}

bool key_bindings::start(xcb_connection_t* main, const std::string& display, std::uint8_t xkb_opcode) {
  const auto* extension = xcb_get_extension_data(main, &xcb_record_id);
  if (extension == nullptr || !extension->present) return false;
  std::free(xcb_record_query_version_reply(main, xcb_record_query_version(main, 1, 13), nullptr));
  main_base_ = xcb_get_setup(main)->resource_id_base;

  // Every client's binding requests and the keymap requests of XKB that set keys otherwise; the
  // key presses delivered to us besides for our own connection (registered again, which replaces
  // its first registration).
  std::array<xcb_record_range_t, 2> requests{};
  requests[0].core_requests = {change_keyboard_mapping, change_keyboard_mapping};
  requests[0].ext_requests = {{xkb_opcode, xkb_opcode}, {xkb_set_map, xkb_set_map}};
  requests[1].ext_requests = {{xkb_opcode, xkb_opcode}, {xkb_get_kbd_by_name, xkb_get_kbd_by_name}};
  std::array<xcb_record_range_t, 2> ours = requests;
  ours[0].delivered_events = {XCB_KEY_PRESS, XCB_KEY_PRESS};
  const xcb_record_client_spec_t all = XCB_RECORD_CS_ALL_CLIENTS;
  const xcb_record_client_spec_t self = main_base_;
  const xcb_record_context_t context = xcb_generate_id(main);
  const auto created = xcb_record_create_context_checked(main, context, 0, 1, 2, &all, requests.data());
  const auto registered = xcb_record_register_clients_checked(main, context, 0, 1, 2, &self, ours.data());
  bool refused = false;
  for (auto cookie : {created, registered}) {
    if (auto* error = xcb_request_check(main, cookie)) {
      std::free(error);
      refused = true;
    }
  }
  if (refused) return false;

  // The recorded data comes as replies to one request, on a connection that asks nothing else.
  data_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  if (xcb_connection_has_error(data_)) {
    xcb_disconnect(std::exchange(data_, nullptr));
    return false;
  }
  const auto enabled = xcb_record_enable_context(data_, context);
  enable_sequence_ = enabled.sequence;
  xcb_flush(data_);
  auto* first = xcb_record_enable_context_reply(data_, enabled, nullptr);
  const bool started = first != nullptr && first->category == start_of_data;
  std::free(first);
  if (!started) {
    xcb_disconnect(std::exchange(data_, nullptr));
    return false;
  }
  recorded_from_ = xcb_no_operation(main).sequence;
  thread_ = tess::start_thread([this] { record(); });
  return true;
}

void key_bindings::record() {
  for (;;) {
    auto* reply =
        xcb_record_enable_context_reply(data_, xcb_record_enable_context_cookie_t{enable_sequence_}, nullptr);
    if (reply == nullptr) break;
    const bool end = reply->category == end_of_data;
    if (!end) take(reinterpret_cast<const std::uint8_t*>(reply));
    std::free(reply);
    if (end) break;
  }
  std::lock_guard lk(mtx_);
  ended_ = true;
  cv_.notify_all();
}

void key_bindings::take(const std::uint8_t* raw) {
  const auto* reply = reinterpret_cast<const xcb_record_enable_context_reply_t*>(raw);
  const auto* data = xcb_record_enable_context_data(reply);
  const auto size = static_cast<std::size_t>(xcb_record_enable_context_data_length(reply));
  if (reply->category == from_client) {
    // Requests, each with its length in words (0: the big-request length follows).
    for (std::size_t at = 0; at + 4 <= size;) {
      const std::uint8_t* request = data + at;
      std::size_t length = std::size_t{read16(request + 2)} * 4, header = 4;
      if (length == 0 && at + 8 <= size) {
        length = std::size_t{read32(request + 4)} * 4;
        header = 8;
      }
      if (length < header + 4 || length > size - at) {
        bound_.clear();
        break;
      }
      const unsigned count = request[1], first = request[header], per_key = request[header + 1];
      if (request[0] != change_keyboard_mapping || reply->client_swapped ||
          std::size_t{count} * per_key * 4 > length - header - 4) {
        // A keymap set otherwise (or a request in the other byte order): the keymap tells.
        bound_.clear();
      } else {
        const std::uint8_t* symbols = request + header + 4;
        for (unsigned k = 0; k < count && first + k < 256; ++k) {
          const std::uint8_t* key = symbols + std::size_t{k} * per_key * 4;
          const bound_symbols both{per_key > 0 ? read32(key) : 0, per_key > 1 ? read32(key + 4) : 0};
          // A key bound to nothing again is the keymap's (which a new keyboard may change unrecorded).
          if (both.plain == 0 && both.shifted == 0) {
            bound_.erase(static_cast<std::uint8_t>(first + k));
          } else {
            bound_[static_cast<std::uint8_t>(first + k)] = both;
          }
        }
      }
      at += length;
    }
    return;
  }
  if (reply->category != from_server || reply->xid_base != main_base_) return;
  for (std::size_t at = 0; at + 32 <= size; at += 32) {
    if ((data[at] & 0x7F) != XCB_KEY_PRESS) continue;
    notice n;
    std::memcpy(n.bytes, data + at, sizeof n.bytes);
    if (auto it = bound_.find(data[at + 1]); it != bound_.end()) n.symbols = it->second;
    std::lock_guard lk(mtx_);
    if (notices_.size() == notices_kept) notices_.pop_front();
    notices_.push_back(n);
    ++recorded_;
    cv_.notify_all();
  }
}

std::optional<bound_symbols> key_bindings::bound_at(const xcb_key_press_event_t& press) {
  const std::uint32_t sequence = reinterpret_cast<const xcb_generic_event_t&>(press).full_sequence;
  if (data_ == nullptr || static_cast<std::int32_t>(sequence - recorded_from_) < 0) return std::nullopt;
  // The recording thread hears of the same press at the same moment: it is awaited a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::unique_lock lk(mtx_);
  for (;;) {
    // Presses before it were delivered before `recorded_from_`: nobody asks about them.
    for (std::size_t i = 0; i < notices_.size(); ++i) {
      if (std::memcmp(notices_[i].bytes, &press, sizeof notices_[i].bytes) != 0) continue;
      const auto symbols = notices_[i].symbols;
      notices_.erase(notices_.begin(), notices_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return symbols;
    }
    if (ended_) return std::nullopt;
    const std::uint64_t seen = recorded_;
    if (!cv_.wait_until(lk, deadline, [&] { return ended_ || recorded_ != seen; })) {
      // A press never recorded: no press waits for the recording again.
      ended_ = true;
      return std::nullopt;
    }
  }
}

void key_bindings::shut() {
  if (data_ != nullptr) ::shutdown(xcb_get_file_descriptor(data_), SHUT_RDWR);
}

}  // namespace tess::x11::detail
