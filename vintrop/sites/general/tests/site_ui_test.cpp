#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/messages.hpp"
#include "vintrop/sites/general/online_help.hpp"
#include "vintrop/sites/general/show_message_box.hpp"
#include "vintrop/sites/general/site_ui_impl.hpp"
#include "vintrop/sites/general/small_sites_impl.hpp"
#include "vintrop/sites/general/tests/fake_owner.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"

// The balloon's content as far as these tests need it.
namespace vorn::ui {
struct balloon_params {
  std::u16string text;
  bool modal = false;
};
}  // namespace vorn::ui

using namespace sites_test;
using vintrop::sites::site_ui_impl;
using vorn::ui::message_box_options;

namespace {

struct shown_box {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  std::int32_t button_set;
  std::int32_t icon;
};

class recording_balloons : public balloon_presenter {
 public:
  bool is_modal(const vorn::ui::balloon_params& params) const override { return params.modal; }
  void show(HWND owner, balloon_show_flag flag, vorn::ui::balloon_params&& params) override {
    if (fail) throw std::runtime_error("no balloon");
    shown.push_back({owner, std::move(flag), std::move(params)});
  }
  void close_current() override { ++closes; }

  struct entry {
    HWND owner;
    balloon_show_flag flag;
    vorn::ui::balloon_params params;
  };
  std::vector<entry> shown;
  int closes = 0;
  bool fail = false;
};

class owner_impl : public vorn::com::details::object<owner_impl, site_ui_impl<owner_impl>,
                                                     vintrop::sites::help_site_impl<owner_impl>> {
 public:
  owner_impl& sites() { return *this; }  // its own site context
  HWND site_hwnd() { return hwnd; }
  DWORD site_ui_thread_id() { return ui_thread; }
  const std::u16string& site_registry_path() { return registry; }
  vorn::cmd_line_parser& site_command_line() { return parser; }
  vorn::windows::impl::async_context_base* site_async_context() { return nullptr; }
  std::int32_t site_cfu_mode() { return cfu_mode; }
  std::int64_t& site_last_cfu_check() { return last_cfu_check; }
  void site_run_update_check(std::u16string_view manifest) { update_checks.emplace_back(manifest); }
  void site_set_reporter(std::u16string_view name, std::u16string_view key) {
    reporter = std::u16string(name) + u"|" + std::u16string(key);
  }
  void site_post_deferred(std::function<void()> call) { deferred.push_back(std::move(call)); }
  std::u16string& site_current_language() { return language; }
  const vorn::string_catalog* site_catalog() { return nullptr; }
  void site_request_restart() { restart_requested = true; }
  std::int32_t site_run_message_box(HWND owner, std::u16string_view text,
                                    const message_box_options& options) {
    boxes.push_back(
        {owner, std::u16string(text), std::u16string(options.caption), options.button_set, options.icon});
    return answer;
  }
  balloon_presenter& site_balloons() { return balloons; }
  void site_run_when_idle(std::function<void()>& callable, bool*) { callable(); }
  void site_enter_modal_section() { ++modal_sections; }
  void site_leave_modal_section() { --modal_sections; }

  void run_deferred() {
    auto calls = std::move(deferred);
    for (auto& call : calls) call();
  }

  HWND hwnd = nullptr;
  DWORD ui_thread = GetCurrentThreadId();
  std::u16string registry = u"Software\\QVX Software\\Zentra\\4\\";
  vorn::cmd_line_parser parser;
  std::int32_t cfu_mode = 1;
  std::int64_t last_cfu_check = 0;
  std::vector<std::u16string> update_checks;
  std::u16string reporter;
  std::vector<std::function<void()>> deferred;
  std::u16string language = u"en";
  bool restart_requested = false;
  std::vector<shown_box> boxes;
  std::int32_t answer = IDYES;
  recording_balloons balloons;
  int modal_sections = 0;
};
using owner = vorn::com::details::value_on_stack<owner_impl>;

struct site_ui_test : headless_fixture {
  void SetUp() override {
    headless_fixture::SetUp();
    site.hwnd = main;
  }
  ISiteUI& ui() { return site; }
  owner site;
};

constexpr std::int64_t minute = 60LL * 10000000;
constexpr std::int64_t day = 24 * 60 * minute;

}  // namespace

TEST_F(site_ui_test, both_identifiers_answer_the_same_interface) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(site.QueryInterface(ISite::iid, &a), S_OK);
  ASSERT_EQ(site.QueryInterface(ISiteUI::iid, &b), S_OK);
  EXPECT_EQ(a, b);
}

TEST_F(site_ui_test, product_name_sets_caption_reporter_key_and_window_text) {
  const struct {
    std::u16string name, caption, expected_caption;
  } cases[] = {
      {u"Zentra", u"", u"Zentra"},
      {u"Zentra", u"Zentra Serial Studio", u"Zentra Serial Studio"},
      {u"Zëntra ☃", u"", u"Zëntra ☃"},
  };
  for (const auto& c : cases) {
    ui().set_product_name(c.name, c.caption);
    EXPECT_EQ(ui().product_name(), c.name);
    EXPECT_EQ(std::u16string(ui().product_name_text()), c.name);
    EXPECT_EQ(site.caption(), c.expected_caption);
    EXPECT_EQ(site.reporter, c.name + u"|Crash Reporter\\" + c.name);
    char16_t text[64] = {};
    GetWindowTextW(main, text, 64);
    EXPECT_EQ(std::u16string(text), c.expected_caption);
  }
}

TEST_F(site_ui_test, product_name_from_another_thread_leaves_the_window_text) {
  SetWindowTextW(main, u"Before");
  std::thread([&] { ui().set_product_name(u"Other", u"Other caption"); }).join();
  EXPECT_EQ(site.caption(), u"Other caption");
  char16_t text[64] = {};
  GetWindowTextW(main, text, 64);
  EXPECT_EQ(std::u16string(text), u"Before");
}

TEST_F(site_ui_test, big_icon_replaces_and_destroys_the_previous_once) {
  const std::uint32_t pixel[1] = {0xFF0000FFu};
  HICON first = tess::gfx::create_icon(1, 1, pixel);
  HICON second = tess::gfx::create_icon(1, 1, pixel);
  ui().set_big_icon(owned_icon(first));
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(main, WM_GETICON, ICON_BIG, 0)), first);
  ui().set_big_icon(owned_icon(second));
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(main, WM_GETICON, ICON_BIG, 0)), second);
  EXPECT_EQ(site.big_icon(), second);
  EXPECT_EQ(tess::gfx::icon_surface(first), nullptr);
  EXPECT_NE(tess::gfx::icon_surface(second), nullptr);
}

TEST_F(site_ui_test, weekly_update_check_follows_the_clock) {
  // Steps on the driven clock: advance, then call; whether a check starts.
  site.cfu_mode = 2;
  const struct {
    std::int64_t advance;
    bool starts;
  } steps[] = {
      {0, true},                  // lastCfuCheck 0: the first call checks
      {minute, false},            // one minute later
      {7 * day - minute, false},  // exactly 7 days after the check
      {1, true},                  // one tick more
      {3 * day, false},
  };
  std::size_t expected = 0;
  for (const auto& s : steps) {
    clock.advance(static_cast<std::uint64_t>(s.advance / 10000));
    if (s.advance % 10000) {
      // below a millisecond: move the stored time instead
      site.last_cfu_check -= s.advance;
    }
    ui().start_update_check(u"https://example.invalid/manifest");
    expected += s.starts;
    ASSERT_EQ(site.update_checks.size(), expected) << s.advance;
  }
  EXPECT_EQ(site.update_checks.back(), u"https://example.invalid/manifest");
}

TEST_F(site_ui_test, update_check_by_mode_and_stored_time) {
  const std::int64_t now = vintrop::sites::detail::unix_time_ticks();
  const struct {
    std::int32_t mode;
    std::int64_t last;
    bool starts;
    std::int64_t last_after;
  } cases[] = {
      {0, 0, false, 0},
      {1, now, true, now},                       // every launch; the time is not touched
      {2, now - 3 * day, false, now - 3 * day},  // a new process 3 days after the last check
      {2, now - 8 * day, true, now},
      {2, now + 365 * day, true, now},  // a clock moved back: the stored time is stale
      {2, now + 1, true, now},
  };
  for (const auto& c : cases) {
    site.update_checks.clear();
    site.cfu_mode = c.mode;
    site.last_cfu_check = c.last;
    ui().start_update_check(u"m");
    EXPECT_EQ(site.update_checks.size(), c.starts ? 1u : 0u) << c.mode << " " << c.last - now;
    EXPECT_EQ(site.last_cfu_check, c.last_after) << c.mode << " " << c.last - now;
  }
}

TEST_F(site_ui_test, language_switching_asks_only_for_community_packs) {
  const struct {
    std::u16string current, code;
    bool silent;
    std::int32_t answer;
    bool result, asked;
    std::u16string after;
  } cases[] = {
      {u"de", u"de", false, IDNO, true, false, u"de"},  // the current code
      {u"de", u"en", false, IDNO, true, false, u"en"},
      {u"en", u"de", true, IDNO, true, false, u"de"},
      {u"en", u"de", false, IDYES, true, true, u"de"},
      {u"en", u"de", false, IDNO, false, true, u"en"},
      {u"en", u"de", false, IDCANCEL, false, true, u"en"},
      {u"en", u"DE", false, IDYES, true, true, u"DE"},  // codes compare by code unit
  };
  HWND owner_window = child(main);
  for (const auto& c : cases) {
    site.language = c.current;
    site.answer = c.answer;
    site.boxes.clear();
    EXPECT_EQ(ui().set_language(owner_window, c.code, c.silent), c.result) << &c - cases;
    ASSERT_EQ(site.boxes.size(), c.asked ? 1u : 0u);
    EXPECT_EQ(site.language, c.after);
    if (c.asked) {
      EXPECT_EQ(site.boxes[0].owner, owner_window);
      EXPECT_EQ(site.boxes[0].button_set, 4);
      EXPECT_EQ(site.boxes[0].icon, 2);
      EXPECT_EQ(site.boxes[0].text, vintrop::sites::language_pack_question_text);
    }
  }
}

TEST_F(site_ui_test, restart_declined_changes_nothing) {
  site.answer = IDNO;
  ui().restart(u"Restart now?", {});
  tess::headless::run_until_idle();
  ASSERT_EQ(site.boxes.size(), 1u);
  EXPECT_EQ(site.boxes[0].text, u"Restart now?");
  EXPECT_EQ(site.boxes[0].owner, main);
  EXPECT_FALSE(site.restart_requested);
  EXPECT_TRUE(inbox().empty());
}

TEST_F(site_ui_test, restart_closes_the_main_window) {
  const struct {
    std::u16string question;
    restart_flags flags;
    std::size_t questions;
  } cases[] = {
      {u"", {}, 0},
      {u"Restart?", {true, false}, 1},
  };
  for (const auto& c : cases) {
    inbox().clear();
    site.boxes.clear();
    site.restart_requested = false;
    ui().restart(c.question, c.flags);
    tess::headless::run_until_idle();
    EXPECT_EQ(site.boxes.size(), c.questions);
    EXPECT_TRUE(site.restart_requested);
    EXPECT_EQ(inbox(), (std::vector<received>{{main, WM_CLOSE, 0, 0}}));
    EXPECT_EQ(site.close_forced(), c.flags.forced);
  }
}

TEST_F(site_ui_test, deferred_restart_asks_when_the_posted_call_runs) {
  std::u16string question = u"Restart later?";
  ui().restart(question, {false, true});
  question.clear();  // the posted call keeps its own copy
  EXPECT_TRUE(site.boxes.empty());
  EXPECT_FALSE(site.restart_requested);
  ASSERT_EQ(site.deferred.size(), 1u);
  site.run_deferred();
  ASSERT_EQ(site.boxes.size(), 1u);
  EXPECT_EQ(site.boxes[0].text, u"Restart later?");
  EXPECT_TRUE(site.restart_requested);
}

TEST_F(site_ui_test, message_box_suppression_owner_and_caption) {
  ui().set_product_name(u"Zentra", u"");
  const struct {
    bool has_check_box;
    bool show_again;
    std::u16string caption;
    bool owned_by_child;
    bool shown;
    std::u16string shown_caption;
  } cases[] = {
      {true, false, u"", false, false, u""},  // suppressed
      {true, true, u"", false, true, u"Zentra"},
      {false, false, u"Own", true, true, u"Own"},  // no check box: the flag is not read
  };
  HWND owner_window = child(main);
  for (const auto& c : cases) {
    site.boxes.clear();
    bool show_again = c.show_again;
    message_box_options options;
    options.caption = c.caption;
    options.has_check_box = c.has_check_box;
    options.show_again = &show_again;
    options.suppressed_result = 42;
    options.button_set = 1;
    site.answer = IDCANCEL;
    const std::int32_t result = ui().message_box(c.owned_by_child ? owner_window : nullptr, u"Text", options);
    EXPECT_EQ(result, c.shown ? IDCANCEL : 42);
    ASSERT_EQ(site.boxes.size(), c.shown ? 1u : 0u);
    EXPECT_EQ(show_again, c.show_again);
    if (c.shown) {
      EXPECT_EQ(site.boxes[0].caption, c.shown_caption);
      EXPECT_EQ(site.boxes[0].owner, c.owned_by_child ? owner_window : main);
      EXPECT_EQ(site.boxes[0].button_set, 1);
    }
  }
}

TEST_F(site_ui_test, show_message_box_goes_through_the_site_provider) {
  message_box_options options;
  EXPECT_EQ(vintrop::sites::show_message_box(nullptr, u"x", options), -1);
  vintrop::sites::site_provider = site.primary_unknown();
  bool show_again = false;
  options.has_check_box = true;
  options.show_again = &show_again;
  options.suppressed_result = IDNO;
  EXPECT_EQ(vintrop::sites::show_message_box(nullptr, u"x", options), IDNO);
  show_again = true;
  site.answer = IDOK;
  EXPECT_EQ(vintrop::sites::show_message_box(nullptr, u"x", options), IDOK);
  vintrop::sites::site_provider = nullptr;
  EXPECT_EQ(site.boxes.size(), 1u);
}

TEST_F(site_ui_test, online_help_opens_the_topic_page_or_says_that_nothing_could) {
  auto registry = vorn::com::details::make_value<vorn::services::ServicesImpl>();
  auto registration = vintrop::sites::register_online_help(*registry, u"https://docs.example.org/");
  std::vector<std::string> launched;
  bool opener_works = true;
  auto previous = tess::shell::set_launcher([&](const std::vector<std::string>& argv) {
    launched.push_back(argv.back());
    return opener_works;
  });
  auto ask = [&](std::string_view topic, std::u16string unopened_page = {}) {
    vorn::help::help_request request{topic, std::move(unopened_page)};
    registry->query_service(vorn::help::online_help_service, &request, nullptr);
  };
  const std::string page = "https://docs.example.org/online-doc/vuvurizo/General%20Settings";

  ask("General Settings");  // no site provider: nothing opens
  EXPECT_TRUE(launched.empty());
  vintrop::sites::site_provider = site.primary_unknown();
  ask("General Settings");
  EXPECT_EQ(launched, std::vector<std::string>{page});
  EXPECT_TRUE(site.boxes.empty());
  opener_works = false;
  ask("General Settings");
  EXPECT_EQ(launched.size(), 2u);
  ASSERT_EQ(site.boxes.size(), 1u);
  EXPECT_EQ(site.boxes[0].owner, main);
  EXPECT_NE(site.boxes[0].text.find(tess::utf8_to_utf16(page)), std::u16string::npos);
  // A local page that exists but did not open is the one the message names.
  ask("General Settings", u"/opt/tessaline/help/zentrad/redirect.html");
  ASSERT_EQ(site.boxes.size(), 2u);
  EXPECT_NE(site.boxes[1].text.find(u"/opt/tessaline/help/zentrad/redirect.html"), std::u16string::npos);
  EXPECT_EQ(site.boxes[1].text.find(tess::utf8_to_utf16(page)), std::u16string::npos);
  vintrop::sites::site_provider = nullptr;
  tess::shell::set_launcher(previous);
}

// The opener of the online page is not waited for: when it fails later, the message comes then,
// from the message loop.
TEST_F(site_ui_test, online_help_whose_opener_fails_later_says_so_then) {
  namespace fs = std::filesystem;
  const fs::path bin = fs::temp_directory_path() / ("tess_online_help_" + std::to_string(getpid()));
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 3\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  auto previous = tess::shell::set_launcher({});
  auto registry = vorn::com::details::make_value<vorn::services::ServicesImpl>();
  auto registration = vintrop::sites::register_online_help(*registry, u"https://docs.example.org/");
  vintrop::sites::site_provider = site.primary_unknown();

  vorn::help::help_request request{"General Settings", u"/opt/tessaline/help/zentrad/redirect.html"};
  registry->query_service(vorn::help::online_help_service, &request, nullptr);
  EXPECT_TRUE(site.boxes.empty());  // not waited for
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (site.boxes.empty() && std::chrono::steady_clock::now() < deadline) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(site.boxes.size(), 1u);
  EXPECT_EQ(site.boxes[0].owner, main);
  EXPECT_NE(site.boxes[0].text.find(u"/opt/tessaline/help/zentrad/redirect.html"), std::u16string::npos);

  vintrop::sites::site_provider = nullptr;
  tess::shell::set_launcher(previous);
  setenv("PATH", saved_path.c_str(), 1);
  fs::remove_all(bin);
}

TEST_F(site_ui_test, balloon_needs_a_set_show_flag) {
  const struct {
    balloon_show_flag flag;
    bool shown;
  } cases[] = {
      {nullptr, false},
      {std::make_shared<bool>(false), false},
      {std::make_shared<bool>(true), true},
  };
  for (const auto& c : cases) {
    site.balloons.shown.clear();
    EXPECT_EQ(ui().show_balloon(c.flag, nullptr, vorn::ui::balloon_params{u"Hint", false}), c.shown);
    ASSERT_EQ(site.balloons.shown.size(), c.shown ? 1u : 0u);
    if (c.shown) {
      EXPECT_EQ(site.balloons.shown[0].owner, main);
      EXPECT_EQ(site.balloons.shown[0].flag, c.flag);  // the balloon shares the caller's flag
      EXPECT_EQ(site.balloons.shown[0].params.text, u"Hint");
    }
  }
  ui().close_balloon();
  EXPECT_EQ(site.balloons.closes, 1);
}

TEST_F(site_ui_test, modal_balloon_enters_a_section_and_leaves_it_when_it_fails) {
  auto flag = std::make_shared<bool>(true);
  HWND owner_window = child(main);
  EXPECT_TRUE(ui().show_balloon(flag, owner_window, vorn::ui::balloon_params{u"Modal", true}));
  EXPECT_EQ(site.modal_sections, 1);  // left by the balloon when its window goes
  EXPECT_EQ(site.balloons.shown.back().owner, owner_window);
  site.balloons.fail = true;
  EXPECT_THROW(ui().show_balloon(flag, nullptr, vorn::ui::balloon_params{u"Modal", true}),
               std::runtime_error);
  EXPECT_EQ(site.modal_sections, 1);
}

TEST_F(site_ui_test, close_main_window_posts_close_with_the_forced_flag) {
  ui().close_main_window(true);
  EXPECT_TRUE(site.close_forced());
  tess::headless::run_until_idle();
  EXPECT_EQ(inbox(), (std::vector<received>{{main, WM_CLOSE, 0, 0}}));
}

TEST_F(site_ui_test, registry_path_and_folder) {
  site.set_program_folder(u"/opt/zentra");
  EXPECT_EQ(ui().program_folder(), u"/opt/zentra");
  EXPECT_EQ(std::u16string(ui().registry_path()), site.registry);
  EXPECT_EQ(ui().registry_path_copy(), site.registry);
  EXPECT_EQ(ui().registry_path_copy2(), site.registry);
  EXPECT_TRUE(ui().reserved_text().empty());
  EXPECT_EQ(&ui().command_line_options(), &site.parser);
}

TEST_F(site_ui_test, find_and_goto_reach_the_registered_handlers) {
  EXPECT_EQ(ui().find_parameters(), nullptr);  // no registry at all
  vorn::com::details::value_on_stack<vorn::services::ServicesImpl> services;
  vorn::services::process_services = &services;
  EXPECT_EQ(ui().find_parameters(), nullptr);
  EXPECT_FALSE(ui().report_find_result(3));
  EXPECT_EQ(ui().show_goto_dialog(1, 2, 3), 0u);

  int parameters = 0;
  services.register_service(
      find_parameters_request,
      [&](void*, void* out) {
        *static_cast<void**>(out) = &parameters;
        return false;
      },
      false);
  services.register_service(
      find_result_report,
      [](void* request, void* out) {
        *static_cast<bool*>(out) = *static_cast<std::int32_t*>(request) == 3;
        return false;
      },
      false);
  services.register_service(
      goto_dialog_request,
      [](void* request, void* out) {
        auto* args = static_cast<goto_dialog_args*>(request);
        *static_cast<std::uint64_t*>(out) = args->first * 100 + args->second * 10 + args->third;
        return false;
      },
      false);
  EXPECT_EQ(ui().find_parameters(), &parameters);
  EXPECT_TRUE(ui().report_find_result(3));
  EXPECT_EQ(ui().show_goto_dialog(1, 2, 3), 123u);
  vorn::services::process_services = nullptr;
}
