// The wizard of an interactive setup run: one window that shows the page the package's loading
// chose (icon, marked-up text, check boxes, progress bar, status line, buttons), runs the
// operation and turns into the finish page; at the same time the setup_ui the engine reports to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarn/future.hpp"
#include "quarn/shared_future.hpp"
#include "setup/app/files_in_use.hpp"
#include "setup/app/rc/wizard.rh"
#include "setup/app/run_setup.hpp"
#include "setup/engine/command_line.hpp"
#include "setup/engine/package.hpp"
#include "setup/engine/setup_ui.hpp"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/host/d2dsupport.hpp"
#include "vorn/ui/text/rich_text_layout.hpp"

namespace setup::app {

// Command ids of the wizard's buttons and check boxes.
enum wizard_command : int {
  cmd_start = 1,
  cmd_close = 2,
  cmd_launch = 1026,
  cmd_release_notes = 1027,
  cmd_customize = 1031,
  cmd_uninstall = 1032,
  cmd_configure = 1033,
  cmd_more_info = 1034,
  cmd_finish = 1035,
  cmd_reboot = 1036,
  cmd_download_fix = 1037,
  cmd_link = 1038,  // the focusable stand-in of the page text's link
};

// The outcome of an ended operation: 0 done, 1 done with a reboot required, negative a failure
// (its HRESULT). Every exception gives an outcome; one that carries no HRESULT gives E_FAIL.
std::int32_t operation_outcome(const std::exception_ptr& failure);

// The exit code of an unattended (--yes) run whose operation failed, as a silent run ends it: the
// code of an installation error or of an elevated worker that ended with one, else 4.
int failure_exit_code(const std::exception_ptr& failure);

// Made by make_shared: the steps that wait for the operation hold it until they have run.
class main_dialog final : public setup_ui,
                          public vorn::windows::impl::dialog<main_dialog, IDD_SETUP_MAIN>,
                          public vorn::d2d::d2dsupport_base,
                          public std::enable_shared_from_this<main_dialog> {
 public:
  // Opens addresses and starts programs (target, working folder or empty); replaceable by tests.
  using opener = std::function<void(const std::u16string& target, const std::u16string& folder)>;

  main_dialog(setup_command_line& settings, package& pkg, quarn::details::future<> loading);
  ~main_dialog() override;
  main_dialog(const main_dialog&) = delete;
  main_dialog& operator=(const main_dialog&) = delete;

  // Creates the window, runs the loop until it is gone; the exit code (0, or 9 for a close
  // before any operation). Throws std::system_error when the window cannot be made.
  int run(int show);
  // Waits for the loading, the operation and the steps that wait for it.
  void wait_until_done();

  void set_opener(opener open) { open_ = std::move(open); }

  // setup_ui
  void set_progress_range(int range) override;
  bool set_progress(int position) override;
  void set_status(std::u16string_view text) override;
  void allow_cancel(bool allow) override;
  void set_action_status(std::u16string_view text) override;
  HWND owner_window() override { return hwnd; }
  feature_state_list get_feature_selection() override { return {}; }
  bool add_file_in_use(std::u16string_view path) override;
  bool resolve_files_in_use() override;
  void restart_applications() override;
  quarn::details::future<string_pair_list> get_properties() override;

  // For tests: the page as shown.
  const std::u16string& page_text() const { return page_text_; }
  const std::u16string& status_text() const { return status_text_; }
  const vorn::d2d::rich_text_layout& page_layout() const { return layout_; }
  HWND progress_bar() const { return progress_; }
  HWND link_control() const { return link_control_; }
  int countdown() const { return countdown_; }
  bool has_icon() const { return bool(icon_source_); }
  RECT text_rect_pixels() const;

 private:
  struct rect_f {
    float left = 0, top = 0, right = 0, bottom = 0;
  };

  void install_messages();
  void initialise();
  void choose_page();
  void answer_unattended(HWND button);
  // Ends an unattended run before its operation, saying why on standard error.
  void end_unattended(const decision_end& end);
  void add_button(std::u16string_view text, int id, bool shield);
  void add_check_box(std::u16string_view text, int id);
  void add_link_control(std::u16string_view text);
  void draw_link_focus();
  void layout_page(bool progress_area);
  void place(HWND control, const rect_f& r) const;
  float button_width(HWND button) const;
  void drop_device_resources();
  bool ensure_device_resources();
  void color_links();
  void paint();
  int link_at_cursor(float x, float y) const;
  bool shield() const;

  // Pages and flow.
  std::u16string property(std::u16string_view name) const;
  std::u16string product_text() const;
  std::u16string with_company(std::u16string_view rest) const;
  std::u16string version_text(std::u16string_view name) const;
  void prepare_newer_installed();
  void prepare_clean_install();
  void prepare_upgrade();
  void prepare_configure();
  void prepare_uninstall();
  void prepare_previous_version();
  void prepare_requirement_page(std::u16string text);
  void start_operation();
  void customize(bool install_form);
  void open_more_info();
  void close_request();
  void complete_setup();
  void reboot_now();
  void tick();
  void show_finish(std::int32_t outcome);
  struct operation_end {
    std::int32_t outcome = 0;
    int exit_code = 0;  // of an unattended run that failed
  };
  static quarn::details::future<operation_end> outcome_of(
      std::shared_ptr<quarn::details::shared_future_impl<void>> running);
  quarn::details::fire_and_forget finish_async(std::shared_ptr<main_dialog> self);
  quarn::details::fire_and_forget close_when_done(std::shared_ptr<main_dialog> self);
  void step_done();
  void open(const std::u16string& target, const std::u16string& folder = {});

  setup_command_line& settings_;
  package& package_;
  quarn::details::future<> loading_;
  DWORD ui_thread_ = 0;
  opener open_;

  std::u16string page_text_, status_text_, fix_address_;
  std::vector<HWND> buttons_, check_boxes_;
  HWND progress_ = nullptr;
  HWND link_control_ = nullptr;
  HWND initial_focus_ = nullptr;
  bool marquee_ = false;
  bool started_ = false;
  // The finish page is shown: updates of the operation that arrive late (they may be posted
  // from another thread than the end of the operation) change nothing.
  bool finished_ = false;
  int exit_code_ = 0;
  // An unattended run that the page ends before any operation: its exit code.
  std::optional<int> unattended_end_;
  // The loading failed (or a running check stopped it): the window closes at once.
  HRESULT load_failure_ = S_OK;
  int failure_exit_code_ = 0;
  bool progress_area_wanted_ = true;
  std::atomic<bool> stop_requested_{false};
  bool close_allowed_ = true;
  std::shared_ptr<quarn::details::shared_future_impl<void>> running_;

  tess::com_ptr<ID2D1Factory> d2d_factory_;
  tess::com_ptr<IDWriteFactory> dwrite_factory_;
  tess::com_ptr<IWICImagingFactory> wic_factory_;
  tess::com_ptr<IWICBitmapSource> icon_source_;
  tess::com_ptr<ID2D1Bitmap> icon_bitmap_;
  tess::com_ptr<ID2D1SolidColorBrush> link_brush_;
  tess::com_ptr<IDWriteTextFormat> text_format_;
  vorn::d2d::rich_text_layout layout_;
  std::vector<std::function<void()>> link_actions_;
  rect_f icon_rect_, text_rect_, status_rect_;
  HFONT message_font_ = nullptr;
  int countdown_ = 0;

  std::mutex files_lock_;
  std::vector<std::u16string> files_in_use_;
  std::unique_ptr<files_in_use_session> session_;

  std::mutex steps_lock_;
  std::condition_variable steps_done_;
  int pending_steps_ = 0;
};

// The interactive run: the wizard on `pkg` until its window is gone and the operation has ended.
// The exit code: 0, 9 when closed before any operation, 4 when the window's drawing cannot be
// set up, -1 when the loading failed or the window could not be made.
int run_wizard(setup_command_line& settings, package& pkg, quarn::details::future<> loading);

}  // namespace setup::app
