// The wizard's pages, commands and the finish page.
#include <cstdio>

#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "platform/controls/button.hpp"
#include "platform/shell/known_folders.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/shell/system_messages.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/timers.hpp"
#include "quarn/ui_return.hpp"
#include "setup/app/customize_dialog.hpp"
#include "setup/app/main_dialog.hpp"
#include "setup/app/run_setup.hpp"
#include "setup/app/wizard_dialogs.hpp"
#include "setup/engine/elevated_worker.hpp"
#include "setup/engine/message_box.hpp"
#include "setup/engine/run_on_finish.hpp"
#include "setup/engine/version.hpp"

namespace setup::app {
namespace {

// Builds a setup page from the package's properties and the requested operation, runs that
// operation and turns its outcome into a finish page. choose_page calls a prepare function, lays
// the page out and lets an unattended run either click the default button or end with a message.
// start_operation keeps the running work in running_, which the coroutines finish_async and
// close_when_done both await before touching the window. The flags started_, finished_ and
// close_allowed_ decide what a close request does at each stage.
std::u16string u16(std::string_view s) { return tess::utf8_to_utf16(s); }

// A text used as a format without arguments: "{{" and "}}" become braces, fields show nothing.
std::u16string format_without_arguments(std::u16string_view text) {
  // The doubled brace is tested first and uses up both characters, so "{{0}}" gives "{0}" while
  // "a{0}b" gives "ab". A single "}" outside a field is copied as it is.
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((text[i] == u'{' || text[i] == u'}') && i + 1 < text.size() && text[i + 1] == text[i]) {
      out += text[i++];
    } else if (text[i] == u'{') {
      const auto end = text.find(u'}', i);
      // A field that is never closed drops the rest of the text; what was collected so far is
      // still returned.
      if (end == std::u16string_view::npos) break;
      i = end;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A page text as a line of standard error: without its markup, its line breaks as blanks.
std::string plain_text(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The opening mark is three brackets and one style letter: 3 is added here and the loop adds
    // the fourth, so "[[[bHi]]]" becomes "Hi". Brackets at the very end, with no letter behind
    // them, are copied as text.
    if (text.substr(i, 3) == u"[[[" && i + 3 < text.size()) {
      i += 3;
    } else if (text.substr(i, 3) == u"]]]") {
      i += 2;
    } else if (text[i] == u'\r' || text[i] == u'\n') {
      // A run of line breaks leaves one blank, and none at the start: "a\r\n\nb" becomes "a b".
      // Blanks that were already in the text are not merged.
      if (!out.empty() && out.back() != u' ') out += u' ';
    } else {
      out += text[i];
    }
  }
  while (!out.empty() && out.back() == u' ') out.pop_back();
  return tess::utf16_to_utf8(out);
}

}  // namespace

// Takes the first of the two properties that is not empty, so the messages built from it name
// something even when the package sets neither.
std::string product_text_of(const package& pkg) {
  for (const char16_t* name : {u"ProductName", u"LongName"})
    if (std::u16string text = pkg.get_property(name, false); !text.empty()) return plain_text(text);
  return "the product";
}

// Covers the operations whose page offers an unattended run nothing to carry out, each with its
// exit code and one sentence. Install, upgrade, uninstall and remove_previous fall to the default
// and give no value, which tells answer_unattended to click the page's button.
std::optional<decision_end> unattended_decision_end(const package& pkg, const setup_command_line& cmd) {
  // Escaped line breaks are converted first, so that plain_text can then flatten them into blanks
  // and the message stays on one line.
  const auto property = [&](std::u16string_view name) {
    return plain_text(convert_line_breaks(pkg.get_property(name, false)));
  };
  const std::string product = product_text_of(pkg);
  const std::string own = tess::utf16_to_utf8(pkg.version().display_text());
  // Stays empty when no installed version was found; the sentence about a newer version then ends
  // after "already installed" without comparing versions.
  const std::string installed =
      pkg.installed_version() ? tess::utf16_to_utf8(pkg.installed_version()->display_text()) : std::string();
  // Both arms become a std::string, so the result owns its text and does not point into the
  // parameter.
  auto or_else = [](std::string text, const char* otherwise) { return text.empty() ? otherwise : text; };
  switch (cmd.operation) {
    case newer_installed:
      return decision_end{exit_failed, "A newer version of " + product + " is already installed" +
                                           (installed.empty() ? std::string(".")
                                                              : ": this is the installer for version " + own +
                                                                    ", however version " + installed +
                                                                    " is currently installed.")};
    // Counts as success: the product is present and nothing was changed.
    case change_features:
      return decision_end{exit_ok,
                          product + " " + own +
                              " is already installed: an unattended run leaves it as it is (run Setup "
                              "with -uninstall to remove it)."};
    case os_unsupported:
      return decision_end{
          exit_os_unsupported,
          or_else(property(u"RequiredOSes"), "This system does not meet the package's requirements.")};
    case arm64_required:
      return decision_end{exit_arm64_required,
                          or_else(property(u"HasArm64Setup"), "This system needs the Arm64 build of Setup.")};
    case incompatible_installed: {
      // The text as the package wrote it: its line breaks are backslash escapes.
      const std::string sentence = property(u"IncompatibleProduct");
      return decision_end{exit_incompatible, "An incompatible product is installed" +
                                                 (sentence.empty() ? "." : ": " + sentence)};
    }
    default:
      return std::nullopt;
  }
}

// Reads with the flag off, as suits texts; complete_setup passes true for the install folder and
// for the list of things to open.
std::u16string main_dialog::property(std::u16string_view name) const {
  return package_.get_property(name, false);
}

// The short company name, a blank and `rest`; `rest` alone without a company name.
std::u16string main_dialog::with_company(std::u16string_view rest) const {
  const std::u16string company = property(u"ShortCompany");
  return company.empty() ? std::u16string(rest) : company + u" " + std::u16string(rest);
}

// The company stays outside the bold run and the no-break space keeps name and version on one
// line. A minor version below 10 is padded to two digits: 9 and 5 give "9.05", 24 and 10 give
// "24.10".
std::u16string main_dialog::product_text() const {
  const auto& v = package_.version();
  return with_company(u"[[[b" + property(u"ProductName") + u"\u00A0" +
                      u16(std::to_string(v.major) + (v.minor < 10 ? ".0" : ".") + std::to_string(v.minor)) +
                      u"]]]");
}

// "Version" or "PreviousVersion" as the package sets it, else the package's own version or the
// installed one that the loading found.
std::u16string main_dialog::version_text(std::u16string_view name) const {
  // The package's own text wins. Of the fallbacks, only the name "Version" gets the package's
  // version; another name gets the installed version, or an empty text when there is none.
  if (std::u16string text = property(name); !text.empty()) return text;
  if (name == u"Version") return package_.version().display_text();
  const auto& installed = package_.installed_version();
  return installed ? installed->display_text() : std::u16string();
}

// True for a machine-wide setup in a process without administrator rights. The prepare functions
// pass it for the buttons that start work, such as Install and Uninstall, and pass false for those
// that only open a dialog or close.
bool main_dialog::shield() const { return settings_.machine == 1 && !IsUserAnAdmin(); }

void main_dialog::choose_page() {
  // An unattended run does the requested type or nothing, as a silent run does.
  const auto op = settings_.operation;
  // The three excluded operations keep their page, and answer_unattended ends them with the
  // package's own explanation. The switch below reads the operation from settings_ again and not
  // from op, so a change made during this call would count.
  if (settings_.yes && op != os_unsupported && op != arm64_required && op != incompatible_installed)
    if (const auto end = apply_requested_type(package_, settings_)) return end_unattended(*end);
  switch (settings_.operation) {
    case newer_installed:
      prepare_newer_installed();
      break;
    case install:
      prepare_clean_install();
      break;
    case upgrade:
      prepare_upgrade();
      break;
    case change_features:
      prepare_configure();
      break;
    case uninstall:
      prepare_uninstall();
      break;
    case remove_previous:
      prepare_previous_version();
      break;
    case os_unsupported:
      prepare_requirement_page(property(u"RequiredOSes"));
      break;
    case arm64_required:
      prepare_requirement_page(property(u"HasArm64Setup"));
      break;
    case incompatible_installed:
      // Read without the path flag, which would turn its backslash line breaks.
      prepare_requirement_page(package_.get_property(u"IncompatibleProduct", false));
      break;
    default:
      break;
  }
  // Comes after the prepare function, which has filled the page text and buttons and may have
  // turned the progress area off.
  layout_page(progress_area_wanted_);
  // The prepare functions registered their default with DM_SETDEFID. The reply carries the
  // button's id in its low word and DC_HASDEFID in its high word; without that mark there is no
  // button to focus or to click.
  const LRESULT def = SendMessageW(hwnd, DM_GETDEFID, 0, 0);
  if (HIWORD(def) == DC_HASDEFID) {
    HWND button = GetDlgItem(hwnd, LOWORD(def));
    SetFocus(button);
    initial_focus_ = button;
    if (settings_.yes) answer_unattended(button);
  }
}

// An unattended run takes the page's default and says why when the page ends the run; it never
// waits for a choice it cannot make.
void main_dialog::answer_unattended(HWND button) {
  // Asked before the click, because these operations end here with a message and an exit code
  // instead of pressing their default button.
  if (const auto end = unattended_decision_end(package_, settings_)) return end_unattended(*end);
  // Posted and not sent, so choose_page returns before the click is handled.
  PostMessageW(button, BM_CLICK, 0, 0);
}

// Leaves the exit code in unattended_end_, where close_request picks it up in place of its usual
// 9. The close is posted, so the caller can finish first.
void main_dialog::end_unattended(const decision_end& end) {
  std::fprintf(stderr, "Setup: %s\n", end.text.c_str());
  unattended_end_ = end.code;
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

void main_dialog::prepare_newer_installed() {
  page_text_ = u"A newer version of " + with_company(u"[[[b" + property(u"ProductName") + u"]]]") +
               u" is already installed.\r\n\nThis is the installer for version " + version_text(u"Version") +
               u", however version " + version_text(u"PreviousVersion") +
               u" is currently installed.\r\n\nSetup will now quit.";
  add_button(u"Close", cmd_close, false);
  SendMessageW(hwnd, DM_SETDEFID, cmd_close, 0);
  // No operation can start from this page, so no room is kept for progress.
  progress_area_wanted_ = false;
}

void main_dialog::prepare_clean_install() {
  page_text_ = u"Install " + product_text() +
               u" on this computer? Continuing, you agree to the terms and conditions of our [[[hLicense "
               u"Agreement]]].";
  // The action captures this dialog and is meant for the link in the page text. show_finish
  // empties the list when that text is replaced.
  link_actions_.push_back([this] { show_eula_dialog(package_.eula_text(), hwnd); });
  add_link_control(u"License Agreement");
  add_button(u"&Customize\u2026", cmd_customize, false);
  // Only Install may carry the shield; Customize merely opens a dialog, and the work starts after
  // that dialog is confirmed.
  add_button(u"&Install", cmd_start, shield());
  SendMessageW(hwnd, DM_SETDEFID, cmd_start, 0);
}

void main_dialog::prepare_upgrade() {
  page_text_ =
      u"[[[b" + property(u"ProductName") + u"]]] version " + version_text(u"PreviousVersion") +
      u" is already installed. Setup will upgrade the product to version [[[b" + version_text(u"Version") +
      u"]]]. If you need to add/remove any additional components, please re-run the Setup after upgrade "
      u"is completed.";
  add_button(u"Upgrade", cmd_start, shield());
  SendMessageW(hwnd, DM_SETDEFID, cmd_start, 0);
}

void main_dialog::prepare_configure() {
  page_text_ = u"Select what to do with " + product_text() + u" on this computer?";
  add_button(u"Configure\u2026", cmd_configure, false);
  add_button(u"Uninstall", cmd_uninstall, shield());
  // The default is the choice that removes nothing, so pressing Enter does not uninstall.
  SendMessageW(hwnd, DM_SETDEFID, cmd_configure, 0);
}

void main_dialog::prepare_uninstall() {
  page_text_ = u"Uninstall " + product_text() + u" from this computer?";
  add_button(u"Uninstall", cmd_uninstall, shield());
  SendMessageW(hwnd, DM_SETDEFID, cmd_uninstall, 0);
}

void main_dialog::prepare_previous_version() {
  const version_t previous = parse_version(property(u"PreviousVersion"));
  const std::u16string prohibited = property(u"ProhibitedUpgrade");
  // Without a text about a prohibited upgrade there is nothing to block, and the ordinary upgrade
  // page is shown.
  if (prohibited.empty()) return prepare_upgrade();
  const version_t min = parse_version(property(u"ProhibitedUpgrade.minver"));
  const version_t max = parse_version(property(u"ProhibitedUpgrade.maxver"));
  // The blocked range includes minver and excludes maxver: with 9.0 and 15.0, version 9.0 is
  // blocked and 15.0 may upgrade.
  if (!(min <= previous && previous < max)) return prepare_upgrade();
  page_text_ = prohibited;
  // Kept in a member because the page is only being built here; the address is needed when the
  // button is pressed.
  fix_address_ = package_.get_property(u"ProhibitedUpgrade.url-x64", false);
  add_button(u"Download Fix", cmd_download_fix, false);
  SendMessageW(hwnd, DM_SETDEFID, cmd_download_fix, 0);
}

void main_dialog::prepare_requirement_page(std::u16string text) {
  page_text_ = convert_line_breaks(text);
  // open_more_info has addresses for the other two operations only, so an incompatible product
  // gets no such button.
  if (settings_.operation != incompatible_installed) add_button(u"More Info", cmd_more_info, false);
  add_button(u"Close", cmd_close, false);
  SendMessageW(hwnd, DM_SETDEFID, cmd_close, 0);
  progress_area_wanted_ = false;
}

void main_dialog::start_operation() {
  // A second click or a repeated command must not run the package twice.
  if (started_) return;
  // The warning comes before started_ is set, so declining it leaves the page as it was and the
  // user can try again.
  if (const auto header = property(u"WarningTextHeader"); !header.empty())
    if (!show_warning_dialog(hwnd, header, property(u"WarningText"), property(u"WarningOption"))) return;
  started_ = true;
  for (HWND box : check_boxes_) EnableWindow(box, FALSE);
  if (link_control_) EnableWindow(link_control_, FALSE);
  // Close stays enabled during the run, since it is the way to ask for a stop.
  for (HWND button : buttons_)
    if (GetDlgCtrlID(button) != cmd_close) EnableWindow(button, FALSE);
  if (progress_) ShowWindow(progress_, SW_SHOW);
  // Keys (Escape closes) must still reach the window when the focused button was disabled.
  if (HWND focus = GetFocus(); focus == nullptr || !IsWindowEnabled(focus)) SetFocus(hwnd);
  // Held as a shared future because two coroutines may wait for the same run: finish_async at
  // once, and close_when_done if the user asks to close.
  running_ = std::make_shared<quarn::details::shared_future_impl<void>>(package_.run(*this, false));
  {
    const std::lock_guard lock(steps_lock_);
    // Counted before the coroutine starts, so that the step_done at its end always has an entry to
    // match. close_request does the same for close_when_done.
    ++pending_steps_;
  }
  // The shared pointer travels into the coroutine and keeps this dialog alive until the coroutine
  // ends, even if the window is gone by then.
  finish_async(shared_from_this());
}

// The dialog needs the whole package, so this blocks until loading is complete. Any answer other
// than IDOK leaves the page unchanged.
void main_dialog::customize(bool install_form) {
  package_.fully_loaded.wait();
  if (show_customize_dialog(package_, install_form, scale_x, hwnd) == IDOK) start_operation();
}

void main_dialog::open_more_info() {
  open(property(settings_.operation == os_unsupported ? u"PreviousOSDownloadUrl" : u"HasArm64SetupUrl"));
}

void main_dialog::close_request() {
  // The operation has ended: nothing is left to stop.
  if (finished_) {
    DestroyWindow(hwnd);
    return;
  }
  // Reached again while a stop is already under way, the request is ignored; otherwise a second
  // close_when_done would be started.
  if (!close_allowed_) return;
  if (!started_) {
    // Nothing has run yet, so the window can go at once. The code is 9 for a user who closes the
    // page, or the one end_unattended left.
    exit_code_ = unattended_end_.value_or(9);
    DestroyWindow(hwnd);
    return;
  }
  // A run in progress is not cut off: the stop is only requested here, and the window stays until
  // close_when_done has seen the outcome.
  stop_requested_ = true;
  close_allowed_ = false;
  {
    const std::lock_guard lock(steps_lock_);
    ++pending_steps_;
  }
  close_when_done(shared_from_this());
}

// Waits for the operation on the thread pool; its outcome.
quarn::details::future<main_dialog::operation_end> main_dialog::outcome_of(
    std::shared_ptr<quarn::details::shared_future_impl<void>> running) {
  // An exception is kept and turned into an outcome number, so the callers handle success and
  // failure alike. The pointer stays null when the run succeeds. The shared future is taken by
  // value, so it lives as long as this coroutine.
  std::exception_ptr failure;
  try {
    co_await *running;
  } catch (...) {
    failure = std::current_exception();
  }
  operation_end end;
  end.outcome = operation_outcome(failure);
  // Only negative outcomes get an exit code of their own; the others keep the default of
  // operation_end.
  if (end.outcome < 0) end.exit_code = failure_exit_code(failure);
  co_return end;
}

quarn::details::fire_and_forget main_dialog::close_when_done(std::shared_ptr<main_dialog> self) {
  const std::int32_t outcome = (co_await outcome_of(running_)).outcome;
  // An installation error keeps the finish page; a completed run or an HRESULT error closes.
  if (outcome == 0 || outcome < 0) {
    // A window can be destroyed only by the thread that created it, so control returns to that
    // thread first. The handle is tested after the switch because finish_async may have closed the
    // window meanwhile.
    co_await quarn::details::post_ui_return{ui_thread_};
    if (hwnd) DestroyWindow(hwnd);
  }
  self->step_done();
}

quarn::details::fire_and_forget main_dialog::finish_async(std::shared_ptr<main_dialog> self) {
  const operation_end end = co_await outcome_of(running_);
  co_await quarn::details::post_ui_return{ui_thread_};
  // Has to be stored before show_finish, which copies it to exit_code_ in an unattended run.
  failure_exit_code_ = end.exit_code;
  if (hwnd) show_finish(end.outcome);
  self->step_done();
}

void main_dialog::show_finish(std::int32_t outcome) {
  // This outcome has its own dialog and no finish page: the window closes right after it and
  // finished_ stays false.
  if (outcome == std::int32_t(0x80070020)) {
    show_setup_error_dialog(hwnd, package_.get_property(u"AppID", false));
    DestroyWindow(hwnd);
    return;
  }
  // From here on close_request destroys the window at once instead of asking for a stop.
  finished_ = true;
  for (HWND w : check_boxes_) DestroyWindow(w);
  for (HWND w : buttons_) DestroyWindow(w);
  // The old handles must leave the lists before new controls are added, because complete_setup
  // takes entries 0 and 1 for the finish page's boxes.
  check_boxes_.clear();
  buttons_.clear();
  status_text_.clear();
  if (progress_) ShowWindow(progress_, SW_HIDE);
  link_actions_.clear();
  if (link_control_) DestroyWindow(link_control_);
  link_control_ = nullptr;
  // Tested ahead of the general failure, so that the user is told about the missing rights and not
  // given an error code.
  if (outcome == hr_elevation_required) {
    page_text_ = root_rights_needed_text(package_);
    if (settings_.yes) {
      exit_code_ = failure_exit_code_;
      std::fprintf(stderr, "Setup: %s\n", tess::utf16_to_utf8(page_text_).c_str());
    }
    add_button(u"Close", cmd_finish, false);
  } else if (outcome < 0) {
    const std::u16string message = system_message(outcome);
    char code[16];
    // The cast prints the negative number as its bit pattern: -2147024891 becomes 0x80070005. That
    // is ten characters and a zero, within the 16 of the buffer.
    std::snprintf(code, sizeof code, "0x%08x", unsigned(outcome));
    page_text_ = u"Setup has failed and the following error code was reported:\r\n\n[[[b" + message + u" (" +
                 u16(code) + u")]]].\r\n\nPlease try running setup again after restarting your computer.";
    if (settings_.yes) {
      // Nobody reads the page of an unattended run: the failure is its exit code and message.
      exit_code_ = failure_exit_code_;
      print_failure(exit_code_, outcome);
    }
    add_button(u"Close", cmd_finish, false);
  } else {
    const bool reboot = outcome == 1;
    const std::u16string product = property(u"ProductName");
    switch (settings_.operation) {
      case install:
        page_text_ = product_text() + u" has been successfully installed.";
        break;
      case upgrade:
      case remove_previous:
        // If removing the old version needs a reboot, the new one is not in place yet, so the text
        // promises only the removal.
        page_text_ =
            settings_.operation == remove_previous && reboot
                ? u"Previous version has been successfully removed. Setup will continue after reboot."
                : u"[[[b" + product + u"]]] has been successfully upgraded to version " +
                      version_text(u"Version") + u".";
        break;
      case change_features:
        page_text_ = product_text() + u" has been successfully updated.";
        break;
      case uninstall:
        page_text_ = product_text() + u" has been successfully removed from your system.";
        break;
      default:
        break;
    }
    if (reboot) {
      if (settings_.yes) exit_code_ = exit_reboot_required;  // as a silent run ends
      page_text_ +=
          u"\n\nReboot is required to complete setup. Close all running applications and click the "
          u"[[[bReboot Now]]] button or manually reboot later.";
      add_button(u"Reboot Now (30 s)", cmd_reboot, false);
      add_button(u"Close", cmd_finish, false);
      countdown_ = 30;
      // Ticks once a second. The label already shows 30, and each tick rewrites it.
      SetTimer(hwnd, 0, 1000, nullptr);
    } else {
      const auto op = settings_.operation;
      // Launch must be added first and the release notes second, as complete_setup goes by
      // position. A changed installation gets only the first box and an uninstall gets none.
      if (op == install || op == upgrade || op == remove_previous || op == change_features)
        add_check_box(u"Launch " + product, cmd_launch);
      if (op == install || op == upgrade || op == remove_previous)
        add_check_box(format_without_arguments(package_.get_property(u"FinishURLLabel", false)),
                      cmd_release_notes);
      add_button(u"Close", cmd_finish, false);
    }
  }
  layout_page(false);
  if (outcome != 1 || settings_.yes) {
    SetFocus(GetDlgItem(hwnd, cmd_finish));
    InvalidateRect(hwnd, nullptr, FALSE);
    // An unattended run takes Close even when a reboot is due, and reports the reboot through its
    // exit code.
    if (settings_.yes) PostMessageW(GetDlgItem(hwnd, cmd_finish), BM_CLICK, 0, 0);
  } else {
    SendMessageW(hwnd, DM_SETDEFID, cmd_reboot, 0);
    SetFocus(GetDlgItem(hwnd, cmd_reboot));
  }
}

void main_dialog::tick() {
  // The number is shown before it is lowered: the first tick shows 30 again, and the thirtieth
  // shows 1, reaches 0 and clicks the button, about 30 seconds after the page appeared.
  const std::u16string text = u"Reboot Now (" + u16(std::to_string(countdown_)) + u" s)";
  SetDlgItemTextW(hwnd, cmd_reboot, text.c_str());
  if (--countdown_ == 0) {
    KillTimer(hwnd, 0);
    PostMessageW(GetDlgItem(hwnd, cmd_reboot), BM_CLICK, 0, 0);
  }
}

void main_dialog::reboot_now() {
  KillTimer(hwnd, 0);
  request_session_end(true);
  DestroyWindow(hwnd);
}

void main_dialog::complete_setup() {
  const auto op = settings_.operation;
  if (op == install || op == upgrade || op == change_features || op == remove_previous) {
    // Removed before anything is opened, because started programs inherit this process's
    // environment.
    tess::set_environment_variable("__COMPAT_LAYER", std::nullopt);
    if (!check_boxes_.empty() && SendMessageW(check_boxes_[0], BM_GETCHECK, 0, 0) == BST_CHECKED) {
      const std::u16string folder = package_.get_property(u"INSTALLDIR", true);
      const std::u16string list = package_.get_property(u"RunOnFinish", true);
      std::size_t start = 0;
      for (;;) {
        // Splits at commas without trimming: "a.exe,b.exe" opens two entries in that order. An
        // empty list still makes one pass with an empty target, which open ignores unless open_ is
        // set.
        const auto comma = list.find(u',', start);
        open(list.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start),
             folder);
        if (comma == std::u16string::npos) break;
        start = comma + 1;
      }
    }
    // The size test guards the index, since the page of a changed installation has a single box.
    if (check_boxes_.size() >= 2 && SendMessageW(check_boxes_[1], BM_GETCHECK, 0, 0) == BST_CHECKED)
      open(package_.get_property(u"FinishReleaseNotes", false));
  }
  DestroyWindow(hwnd);
}

void main_dialog::open(const std::u16string& target, const std::u16string& folder) {
  // When open_ is set it takes over completely and also receives empty targets.
  if (open_) return open_(target, folder);
  if (target.empty()) return;
  // A RunOnFinish entry (it comes with the install folder): a web address or the product's own
  // program, never anything else.
  if (!folder.empty()) {
    start_finish_entry(target, std::filesystem::path(tess::utf16_to_utf8(folder)));
    return;
  }
  ShellExecuteW(nullptr, u"open", target.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
}

}  // namespace setup::app
