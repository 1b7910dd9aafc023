// The worker's setup_ui: every call is one request to the interactive instance over the
// worker connection, waited for; a broken connection fails every call with operation_cancelled.
#pragma once

#include <memory>

#include "setup/engine/pipe_transport.hpp"
#include "setup/engine/rpc_endpoint.hpp"
#include "setup/engine/setup_ui.hpp"

namespace setup {

class ui_proxy final : public setup_ui {
 public:
  // Takes a connected end (pipe_client_connect) and starts serving it.
  explicit ui_proxy(pipe_handle pipe);
  // Stops the connection: waiting calls fail, the pipe closes.
  ~ui_proxy() override;

  void set_progress_range(int range) override;
  bool set_progress(int position) override;
  void set_status(std::u16string_view text) override;
  void allow_cancel(bool allow) override;
  void set_action_status(std::u16string_view text) override { set_status(text); }
  HWND owner_window() override;
  feature_state_list get_feature_selection() override;
  bool add_file_in_use(std::u16string_view path) override;
  bool resolve_files_in_use() override;
  void restart_applications() override;
  quarn::details::future<string_pair_list> get_properties() override;

  rpc_endpoint& endpoint() { return endpoint_; }

 private:
  std::vector<std::uint8_t> call(rpc_method method, std::vector<std::uint8_t> payload = {});
  rpc_endpoint endpoint_;
};

// The worker's connection: the socket of `pipe_name` in the folder of the user in PKEXEC_UID,
// served by that user's process that started us (our parent).
pipe_handle connect_to_invoking_user(std::u16string_view pipe_name);

}  // namespace setup
