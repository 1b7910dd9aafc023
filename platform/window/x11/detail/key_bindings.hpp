// The symbols other programs bound to a key when it was pressed. A tool that types by binding a
// spare key for each character binds the key anew right after its press; asked afterwards, the
// server tells the newer binding. So the bindings and our key presses are recorded (RECORD
// extension) in the order the server carried them out, on a connection of their own.
#pragma once

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace tess::x11::detail {

// The unshifted and shifted symbols of a key as a client bound them.
struct bound_symbols {
  std::uint32_t plain = 0;
  std::uint32_t shifted = 0;
};

class key_bindings {
 public:
  key_bindings() = default;
  key_bindings(const key_bindings&) = delete;
  key_bindings& operator=(const key_bindings&) = delete;
  ~key_bindings();

  // Records, for the key presses delivered to `main` (on `display`), the symbols their keys were
  // bound to by the clients' core requests at that moment; `xkb_opcode` is the XKB major opcode,
  // whose keymap requests make the bindings unknown again. False when the server cannot record.
  // Returns once the recording runs.
  bool start(xcb_connection_t* main, const std::string& display, std::uint8_t xkb_opcode);
  // The symbols the key of `press` (as received on `main`) was bound to when it was pressed; none
  // when no recorded request bound it since the keymap was last set whole (the keymap tells).
  std::optional<bound_symbols> bound_at(const xcb_key_press_event_t& press);
  // Closes the recording's connection (the display is given up); bound_at answers none.
  void shut();

 private:
  struct notice {
    std::uint8_t bytes[32];
    std::optional<bound_symbols> symbols;
  };
  void record();
  void take(const std::uint8_t* reply);

  xcb_connection_t* data_ = nullptr;
  std::uint32_t main_base_ = 0;
  std::uint32_t enable_sequence_ = 0;
  // Events of `main` with a sequence from here on were delivered while recording.
  std::uint32_t recorded_from_ = 0;
  std::thread thread_;
  // Recording thread only: the keys bound by recorded requests, as bound last.
  std::unordered_map<std::uint8_t, bound_symbols> bound_;

  std::mutex mtx_;
  std::condition_variable cv_;
  std::deque<notice> notices_;  // the presses recorded and not yet asked about
  std::uint64_t recorded_ = 0;  // presses recorded in all
  bool ended_ = false;          // the recording ended, or a press was never recorded
};

}  // namespace tess::x11::detail
