// Shared pieces of the command tests: a site with a few registered commands, recording handlers
// and state listeners, and windows that record the commands offered to them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/window/atoms.hpp"
#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/window_messages.hpp"

namespace commands_test {

using namespace vorn::commands;

// One list shared by the handlers, the listeners and the window procedure, so entries from
// different recorders keep their true order. Nothing in this header empties it; a test that
// compares the whole list clears it first.
inline std::vector<std::string>& journal() {
  static std::vector<std::string> entries;
  return entries;
}

// Takes the commands in `accepted`; writes "name:priority" for every question.
class recording_handler : public vorn::com::details::object<recording_handler, ICommandHandler> {
 public:
  recording_handler(std::string name, std::vector<WORD> accepted = {})
      : name_(std::move(name)), accepted_(std::move(accepted)) {}
  bool handle(WORD id, std::uint32_t priority) override {
    // The entry is written before the hook runs and before the answer is known, so refused
    // commands are logged too, and anything on_handle writes comes after it.
    journal().push_back(name_ + ":" + std::to_string(priority));
    if (on_handle) on_handle();
    return std::find(accepted_.begin(), accepted_.end(), id) != accepted_.end();
  }
  // Optional; runs inside the question, so a test can act on the site while a command is still
  // being routed.
  std::function<void()> on_handle;

 private:
  std::string name_;
  std::vector<WORD> accepted_;
};

class recording_listener : public vorn::com::details::object<recording_listener, IStateListener> {
 public:
  explicit recording_listener(std::string name) : name_(std::move(name)) {}
  void on_state(std::uint64_t cookie, state_value value) override {
    journal().push_back(name_ + ":" + std::to_string(cookie) + "=" + std::to_string(value));
    if (on_call) on_call();
  }
  std::function<void()> on_call;

 private:
  std::string name_;
};

template <class T, class... Args>
tess::com_ptr<T> make(Args&&... args) {
  auto v = vorn::com::details::make_value<T>(std::forward<Args>(args)...);
  return tess::com_ptr<T>(v.get());
}

inline tess::com_ptr<CommandSiteExImpl> make_site() { return make<CommandSiteExImpl>(); }

// A command named `name` that is visible and enabled when `slot` (or always, for no slot) is set.
inline command make_command(const char16_t* name, std::u16string_view category = u"File",
                            bool always = true) {
  command c;
  c.id = make_command_id(name);
  c.text = name;
  c.category = category;
  // Without `always` both fields keep their defaults, and the caller sets them, for instance to
  // predicates.
  if (always) {
    c.visible = state_value(1);
    c.enabled = state_value(1);
  }
  return c;
}

// By value, so that a braced list at the call becomes a named vector.
inline void register_all(CommandSiteExImpl& site, std::vector<command> batch) {
  site.RegisterCommands(batch);
}

// Windows that record "name" for every command offered to them and take those in `takes`.
class recording_windows {
 public:
  recording_windows() {
    // A class name can be registered only once per process, so the static initialiser does it for
    // the first instance and later ones reuse it.
    static const ATOM cls = [] {
      WNDCLASSEXW wc;
      wc.lpfnWndProc = &proc;
      wc.lpszClassName = u"TessCommandTestWindow";
      return RegisterClassExW(&wc);
    }();
    (void)cls;
  }
  ~recording_windows() {
    // Newest first, so children go before the parents made earlier. IsWindow skips those already
    // destroyed, by the test or along with their parent.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
      if (IsWindow(*it)) DestroyWindow(*it);
    // Window handles can be reused; an entry left behind would give a later window a wrong name or
    // answer.
    names().clear();
    takes().clear();
  }
  HWND create(const std::string& name, HWND parent = nullptr, bool child = true, bool takes_command = false) {
    HWND w = CreateWindowExW(0, u"TessCommandTestWindow", nullptr, child ? WS_CHILD : WS_POPUP, 0, 0, 10, 10,
                             parent, nullptr, nullptr, nullptr);
    names()[w] = name;
    if (takes_command) takes()[w] = true;
    windows_.push_back(w);
    return w;
  }
  static void set_takes(HWND w, bool v) { takes()[w] = v; }

 private:
  // Static, because the window procedure has no object to ask. All instances share the maps, so
  // destroying one instance clears them for the others as well.
  static std::map<HWND, std::string>& names() {
    static std::map<HWND, std::string> n;
    return n;
  }
  static std::map<HWND, bool>& takes() {
    static std::map<HWND, bool> t;
    return t;
  }
  static LRESULT proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == vorn::QVX_WM_PROCESSCOMMAND) {
      // The high word of wp is logged as the priority, in the same "name:priority" form as
      // recording_handler.
      journal().push_back(names()[w] + ":" + std::to_string(HIWORD(wp)));
      // A window without an entry reads as false and declines the command.
      return takes()[w] ? 1 : 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
  }
  std::vector<HWND> windows_;
};

}  // namespace commands_test
