// setup_ui: how the install engine reports progress and asks the user, from any thread; and
// null_ui, the silent implementation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"
#include "quarn/future.hpp"
#include "setup/engine/command_line.hpp"

namespace setup {

// A feature's id and its requested state (0 or 1).
struct feature_state {
  std::array<std::uint8_t, 16> id{};
  std::uint8_t state = 0;
};
using feature_state_list = std::vector<feature_state>;

class setup_ui {
 public:
  virtual ~setup_ui() = default;
  virtual void set_progress_range(int range) = 0;
  // -1 shows a marquee. False when the user asked to stop.
  virtual bool set_progress(int position) = 0;
  virtual void set_status(std::u16string_view text) = 0;
  virtual void allow_cancel(bool allow) = 0;
  virtual void set_action_status(std::u16string_view text) = 0;
  virtual HWND owner_window() = 0;
  virtual feature_state_list get_feature_selection() = 0;
  // Collects a file that another process holds; false stops the operation.
  virtual bool add_file_in_use(std::u16string_view path) = 0;
  // Frees the collected files (closing their processes); false when that failed.
  virtual bool resolve_files_in_use() = 0;
  virtual void restart_applications() = 0;
  virtual quarn::details::future<string_pair_list> get_properties() = 0;
};

// The silent UI: no window, no questions; files in use are freed through the resolver it is
// given, by default by ending their holders at once (restarted after the retry).
class null_ui final : public setup_ui {
 public:
  using resolver = std::function<bool(const std::vector<std::u16string>& files)>;
  explicit null_ui(resolver resolve = {}, std::function<void()> restart = {});

  void set_progress_range(int) override {}
  bool set_progress(int) override { return true; }
  void set_status(std::u16string_view) override {}
  void allow_cancel(bool) override {}
  void set_action_status(std::u16string_view text) override { set_status(text); }
  HWND owner_window() override { return nullptr; }
  feature_state_list get_feature_selection() override { return {}; }
  bool add_file_in_use(std::u16string_view path) override;
  bool resolve_files_in_use() override;
  void restart_applications() override;
  // Not offered by the silent UI: fails with E_NOTIMPL.
  quarn::details::future<string_pair_list> get_properties() override;

 private:
  std::mutex mutex_;
  std::vector<std::u16string> files_;
  resolver resolve_;
  std::function<void()> restart_;
};

}  // namespace setup
