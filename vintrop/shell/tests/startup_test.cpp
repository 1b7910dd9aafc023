// The entry (reset argument, restart, exit codes), the dark-mode start-up and the start-up work
// with the components of the test extension.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/base/os_version.hpp"
#include "vintrop/settings_files/main_window_services.hpp"
#include "vintrop/settings_ui/new_toolbar_dialog.hpp"
#include "vintrop/settings_ui/settings_page.hpp"
#include "vintrop/shell/entry.hpp"
#include "vintrop/shell/tests/shell_fixture.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/core/text/tests/block_builder.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"

namespace shell_test {
namespace {

using vintrop::shell::nt_version;

// The tests go from single start-up decisions to whole runs. Argument handling and dark mode are
// called directly with tables of inputs, the latter against fake theme functions that write to one
// shared record. EntryTest runs the complete entry, using its hooks to act on the window, close it
// and catch a restart. The remaining fixtures build the window and main_loop themselves and read
// the order of component calls from a log object aggregated into the window.
TEST(EntryArguments, ResetOnlyAsTheSoleArgumentAndARestartDropsIt) {
  struct row {
    std::vector<std::u16string> arguments;
    bool reset;
  };
  const row rows[] = {
      {{u"zentrad", u"/reset"}, true},
      {{u"zentrad", u"-reset"}, true},
      {{u"zentrad", u"/Reset"}, false},
      {{u"zentrad", u"--reset"}, false},
      {{u"zentrad", u"/reset", u"x"}, false},
      {{u"zentrad", u"x", u"/reset"}, false},
      {{u"zentrad"}, false},
      {{u"zentrad", u"/reset "}, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(vintrop::shell::is_reset_command_line(r.arguments), r.reset) << r.arguments.size();
    const auto restart = vintrop::shell::restart_arguments(r.arguments);
    EXPECT_EQ(restart, r.reset ? std::vector<std::u16string>{u"zentrad"} : r.arguments);
  }
}

// Fake entry points of the theme library: they record their calls.
struct theme_calls {
  // The optionals stay empty until their entry point is called, which tells "never called" apart
  // from "called with false".
  int refresh = 0;
  std::optional<bool> allow_app;
  std::optional<PreferredAppMode> mode;
  bool system_dark = false;
};
theme_calls calls;
void fake_refresh() { ++calls.refresh; }
bool fake_should_use_dark() { return calls.system_dark; }
bool fake_allow_window(HWND, bool) { return true; }
bool fake_allow_app(bool on) { return *(calls.allow_app = on); }
PreferredAppMode fake_set_mode(PreferredAppMode mode) { return *(calls.mode = mode); }
// Ordinal 135 is left to the caller, because its signature depends on the build being simulated.
// 133 and 137 can share one fake since both take a window and a flag.
void* fake_ordinal(int ordinal) {
  switch (ordinal) {
    case 104:
      return reinterpret_cast<void*>(&fake_refresh);
    case 132:
      return reinterpret_cast<void*>(&fake_should_use_dark);
    case 133:
      return reinterpret_cast<void*>(&fake_allow_window);
    case 137:
      return reinterpret_cast<void*>(&fake_allow_window);
    default:
      return nullptr;
  }
}

TEST(DarkModeStartup, VersionAndThemingModeTable) {
  struct row {
    std::optional<nt_version> version;
    int theming;
    bool system_dark, high_contrast;
    bool supported, active;
    std::optional<bool> allow_app;
    std::optional<PreferredAppMode> mode;
  };
  using M = PreferredAppMode;
  // Theming 2 expects ForceDark, 1 ForceLight and 0 AllowDark, where the system's own setting
  // decides. High contrast turns active off but leaves supported on, as the two 19041 rows with
  // theming 0 show. Build 17763 uses the app-wide flag instead of a mode and stays inactive.
  // Support is not a simple minimum build: 18363 and 19041 have it, 19000 between them does not,
  // and 19041 under version 6.3 does not either.
  const row rows[] = {
      {nt_version{10, 0, 18363}, 2, false, false, true, true, std::nullopt, M::ForceDark},
      {nt_version{10, 0, 19041}, 0, true, true, true, false, std::nullopt, M::AllowDark},
      {nt_version{10, 0, 19041}, 0, true, false, true, true, std::nullopt, M::AllowDark},
      {nt_version{10, 0, 22000}, 1, true, false, true, false, std::nullopt, M::ForceLight},
      {nt_version{10, 0, 17763}, 2, true, false, true, false, true, std::nullopt},
      {nt_version{10, 0, 17763}, 0, true, false, true, false, true, std::nullopt},
      {nt_version{10, 0, 17134}, 2, true, false, false, false, std::nullopt, std::nullopt},
      {nt_version{10, 0, 19000}, 2, true, false, false, false, std::nullopt, std::nullopt},
      {nt_version{6, 3, 19041}, 2, true, false, false, false, std::nullopt, std::nullopt},
      {std::nullopt, 2, true, false, false, false, std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    // The fakes write to a global, so each row has to start from an empty record.
    calls = {};
    calls.system_dark = r.system_dark;
    auto lookup = [&](int ordinal) -> void* {
      if (ordinal != 135) return fake_ordinal(ordinal);
      // Builds below 18362 get the function taking a bool, later ones the function taking a mode.
      // The version is read unchecked, so the row without one relies on start_dark_mode not asking
      // for this ordinal.
      return r.version->build < 18362 ? reinterpret_cast<void*>(&fake_allow_app)
                                      : reinterpret_cast<void*>(&fake_set_mode);
    };
    const auto state =
        vintrop::shell::start_dark_mode(r.version, lookup, r.theming, [&] { return r.high_contrast; });
    const auto build = r.version ? r.version->build : 0;
    EXPECT_EQ(state.supported, r.supported) << build;
    EXPECT_EQ(state.active, r.active) << build;
    // The refresh must run exactly once when dark mode is supported and not at all otherwise.
    EXPECT_EQ(calls.refresh, r.supported ? 1 : 0) << build;
    EXPECT_EQ(calls.allow_app, r.allow_app) << build;
    EXPECT_EQ(calls.mode, r.mode) << build;
  }
}

TEST(DarkModeStartup, AMissingEntryPointLeavesItUnsupported) {
  calls = {};
  const auto state = vintrop::shell::start_dark_mode(
      nt_version{10, 0, 19041}, [](int ordinal) { return ordinal == 137 ? nullptr : fake_ordinal(ordinal); },
      0, [] { return false; });
  EXPECT_FALSE(state.supported);
  // An unsupported result must also leave the theme library's state unrefreshed.
  EXPECT_EQ(calls.refresh, 0);
}

TEST(DarkModeStartup, TheSystemsEntryPointsFollowTheOverriddenVersion) {
  {
    // The inner block ends this override before the next one is set up.
    tess::scoped_os_version old_build({10, 0, 17134});
    EXPECT_FALSE(vintrop::shell::start_dark_mode_from_system(2).supported);
  }
  tess::scoped_os_version new_build({10, 0, 19045});
  const auto state = vintrop::shell::start_dark_mode_from_system(2);
  EXPECT_TRUE(state.supported);
  EXPECT_TRUE(state.active);
  // The call returns the mode that was in force before it, so it both reads what start-up chose
  // and puts the default back.
  EXPECT_EQ(SetPreferredAppMode(PreferredAppMode::Default), PreferredAppMode::ForceDark);
}

struct EntryTest : shell_fixture {
  // Reports version 6.1; the table above expects support only under 10.0, so the runs below do not
  // depend on dark mode.
  tess::scoped_os_version no_dark_mode{{6, 1, 7601}};
  std::ostringstream errors;
  std::vector<std::u16string> restarted;
  bool restart_called = false;
  // What the program does once its window is there, before it is closed.
  std::function<void(main_window&)> before_close = [](main_window&) {};

  // Runs the whole entry once and returns its exit code. WM_CLOSE is posted rather than sent, so
  // the window closes from the entry's message loop after the callback has returned. The spawn
  // hook records the restart arguments instead of starting a process.
  int run(std::vector<std::u16string> arguments = {u"zentrad"}) {
    vintrop::shell::entry_options options;
    options.arguments = std::move(arguments);
    options.program_folder = folder;
    options.store = &store;
    options.window_created = [this](main_window& w) {
      before_close(w);
      PostMessageW(w.hwnd(), WM_CLOSE, 0, 0);
    };
    options.spawn = [this](const std::vector<std::u16string>& a) {
      restart_called = true;
      restarted = a;
    };
    const int code = vintrop::shell::run_entry(options, errors);
    vorn::services::process_services = &services;  // the entry's registry is gone
    return code;
  }
  // Counts line ends, so a message without its final newline would count as zero lines.
  int error_lines() const {
    const auto text = errors.str();
    return int(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST_F(EntryTest, StartsWithoutPackagesClosesAndRestartsWithoutTheResetArgument) {
  // The flag is global and set by hand here; the run has to act on it and clear it, or the next
  // run in this process would restart as well.
  vintrop::shell::restart_requested = true;
  EXPECT_EQ(run({u"zentrad", u"/reset"}), 0);
  EXPECT_EQ(errors.str(), "");
  EXPECT_TRUE(restart_called);
  EXPECT_EQ(restarted, std::vector<std::u16string>{u"zentrad"});
  EXPECT_FALSE(vintrop::shell::restart_requested);
}

TEST_F(EntryTest, StartUpFailuresExitWithOneLineAndAQuitRequestExitsQuietly) {
  struct row {
    std::vector<behaviour> kinds;
    bool last_required;
    int exit_code;
    const char* cause;  // nullptr: nothing on stderr
  };
  // The class that misbehaves comes last in each row, so last_required applies to it: the
  // create_fails row marks it required and expects start-up to abort. A component that is not
  // ready ends the program with code 0 and no message.
  const row rows[] = {
      {{behaviour::provider, behaviour::failing_commands}, false, 1, "the commands of a component failed"},
      {{behaviour::provider, behaviour::create_fails}, true, 1, "start-up aborted"},
      {{behaviour::provider, behaviour::abort}, false, 1, "start-up aborted"},
      {{behaviour::provider, behaviour::not_ready}, false, 0, nullptr},
  };
  for (const auto& r : rows) {
    // The stream and the program folder are shared by all rows, so the text is emptied and the
    // package rewritten before each run.
    errors.str("");
    add_components(r.kinds, r.last_required);
    EXPECT_EQ(run(), r.exit_code) << errors.str();
    if (r.cause) {
      EXPECT_EQ(error_lines(), 1) << errors.str();
      EXPECT_NE(errors.str().find(r.cause), std::string::npos) << errors.str();
    } else {
      EXPECT_EQ(errors.str(), "");
    }
  }
}

// Started with the corrections switch, a dialog's text corrected in place (Ctrl+Shift+click, a new
// text, Enter) is used from then on and written to "<prefix>.<time>.xml" when the program ends.
TEST_F(EntryTest, TextsCorrectedInPlaceUnderTheCorrectionsSwitchAreUsedAndWrittenAtTheEnd) {
  namespace headless = tess::headless;
  // "de" is the start of a file name, not a folder, so only its parent directory is created.
  const std::filesystem::path prefix = folder / "corrections" / "de";
  std::filesystem::create_directories(prefix.parent_path());
  std::u16string shown, looked_up;
  // Runs inside the entry while the window exists; the results are copied to locals because they
  // are checked after the run. A failing ASSERT leaves only this callback, so WM_CLOSE is still
  // posted and the run still ends.
  before_close = [&](main_window& w) {
    vorn::string_catalog& catalog = *w.config().catalog;
    vorn::settings::new_toolbar_dlg ask(&catalog);
    HWND dialog = ask.create_modeless(w.hwnd());
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    headless::run_until_idle();
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    RECT r{};
    GetWindowRect(cancel, &r);
    // Both keys are held and processed before the click, since the click counts as a correction
    // only while they are down.
    headless::key_down(VK_CONTROL);
    headless::key_down(VK_SHIFT);
    headless::run_until_idle();
    // Aims at the centre of the Cancel button, in screen coordinates.
    headless::click(headless::button::left, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    headless::run_until_idle();
    headless::key_up(VK_SHIFT);
    headless::key_up(VK_CONTROL);
    headless::run_until_idle();
    // The editor takes the focus when it opens over the text it corrects.
    HWND editor = GetFocus();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(vorn::windows::class_name_is(editor, u"EDIT")) << "Ctrl+Shift+click opened no editor";
    SetWindowTextW(editor, u"Abbrechen");
    headless::run_until_idle();
    // The dialog with the editor over the button, to be looked at.
    RECT area{};
    GetWindowRect(dialog, &area);
    cairo_surface_t* shot = headless::compose_screen(area);
    cairo_surface_write_to_png(shot, TESS_TEST_OUTPUT_DIR "/corrections_editor.png");
    cairo_surface_destroy(shot);
    headless::key_press(VK_RETURN);
    headless::run_until_idle();
    // Read from the button itself, to show that the open dialog changed without being created
    // again.
    shown = vorn::windows::window_text(cancel);
    DestroyWindow(dialog);
    // Looked up by source text after the dialog is gone, which shows that the catalog holds the
    // correction and not just the window.
    looked_up = vorn::lookup_source_text(catalog, u"Cancel").text;
  };
  EXPECT_EQ(run({u"zentrad", u"--corrections", tess::utf8_to_utf16(prefix.string())}), 0) << errors.str();
  EXPECT_EQ(shown, u"Abbrechen");
  EXPECT_EQ(looked_up, u"Abbrechen");
  std::string written;
  // The time in the file name is not known here, so the file is found by its prefix and extension.
  for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path()))
    if (entry.path().filename().string().starts_with("de.") && entry.path().extension() == ".xml") {
      // Binary mode keeps the \r\n line ends that the checks below compare.
      std::ifstream in(entry.path(), std::ios::binary);
      written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  EXPECT_TRUE(written.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Corrections>\r\n"))
      << written;
  EXPECT_NE(written.find("    <String id=\"Cancel\" value=\"Abbrechen\"/>\r\n"), std::string::npos)
      << written;
}

struct StartupWorkTest : shell_fixture {};

TEST_F(StartupWorkTest, NoPackagesGiveAnEmptyShellAndTheCommandLineIsParsed) {
  // The short form -m must be found under its long name, minimize. The value "a,b=5" must arrive
  // whole, not split at the comma or the equals sign.
  open({u"zentrad", u"-m", u"--error-reporting", u"a,b=5", u"--other"});
  EXPECT_TRUE(window->ui_ready());
  EXPECT_TRUE(window->components().modules.empty());
  EXPECT_TRUE(window->options().find_long(u"minimize")->get<bool>());
  EXPECT_EQ(window->options().find_long(u"error-reporting")->get<std::u16string_view>(), u"a,b=5");
}

TEST_F(StartupWorkTest, ComponentsAreDrivenInBindingOrderAndShutDownInReverse) {
  // Each class depends on the one before it, which fixes the binding order as 0, 1, 2. The
  // module_only class in the middle is initialised and asked for a pane, but is passed over for
  // commands, menus and states.
  add_components({behaviour::provider, behaviour::module_only, behaviour::provider});
  open();
  pump();
  EXPECT_EQ(log->joined(),
            "init 0, init 1, init 2, commands 0, commands 2, menus 0, menus 2, pane 0, pane 1, pane 2, "
            "states 0, states 2");
  log->clear();
  // SendMessage returns only after the close has been handled, so the window handle and the log
  // can be checked at once. Shutdown runs 2, 1, 0 so that a component stops before the one it
  // depends on; the releases then run forwards.
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window->hwnd(), nullptr);
  EXPECT_EQ(log->joined(), "shutdown 2, shutdown 1, shutdown 0, release 0, release 1, release 2");
}

// A component's initialise runs on the thread pool while the user interface waits for the
// start-up work: what it asks of the services then (its own string catalog offered to the shell,
// the settings pages) must already have its handlers.
class startup_probe : public vorn::com::details::object<startup_probe, test_extension::ITestLog> {
 public:
  explicit startup_probe(vorn::string_catalog& offered) : offered_(offered) {}
  void write(const char* line) override {
    // Reacts to the first component's initialise line only, so the services are asked once, at the
    // earliest logged moment.
    if (std::string_view(line) != "init 0") return;
    auto* services = vorn::services::process_services;
    // The service is given the address of a pointer, so the pointer needs a variable of its own
    // for the length of the call.
    vorn::string_catalog* offer = &offered_;
    services->query_service(vintrop::settings_files::string_catalog_offer_service, &offer, nullptr);
    vorn::settings::page_callback count = [this](vorn::settings::page_ptr page) { pages += page ? 1 : 0; };
    services->query_service(vorn::settings::enumerate_settings_pages, &count, nullptr);
  }
  // Written during initialise and read by the test only after main_loop's constructor has
  // returned, so a plain int is enough.
  int pages = 0;

 private:
  vorn::string_catalog& offered_;
};

struct StartupServicesTest : shell_fixture {
  // The catalogs read their blocks in place.
  const text_test::bytes program_block = text_test::make_block({{1, 0, u"Program"}}, true);
  const text_test::bytes component_block = text_test::make_block({{2, 0, u"Common"}}, true);
  // Declared after the blocks, so the catalogs are destroyed before the memory they read.
  vorn::string_catalog program_catalog;
  vorn::string_catalog component_catalog;
};

TEST_F(StartupServicesTest, AComponentFindsTheCatalogOfferAndSettingsPagesHandlersWhileItStarts) {
  vorn::install_string_table(program_catalog, program_block, true);
  vorn::install_string_table(component_catalog, component_block, true);
  add_components({behaviour::module_only});
  auto probe = vorn::com::details::make_value<startup_probe>(component_catalog);
  // Created directly because make_window passes no catalog, and because the probe takes the place
  // of the log object.
  window = main_window::create({folder, {u"zentrad"}, &store, &program_catalog, nullptr, {}});
  window->AddRef();
  window->Add(probe->primary_unknown());
  loop = std::make_unique<vintrop::shell::main_loop>(*window, nullptr);
  ASSERT_TRUE(window->ui_ready());
  EXPECT_GT(probe->pages, 0);
  // Text 2 exists only in the component's block, so finding it through the program's catalog
  // proves that the offer was accepted.
  EXPECT_EQ(vorn::get_string(program_catalog, 2).text, u"Common");
}

struct missing_keys_case {
  const char* name;
  bool junk;  // a stray file named like a package instead of a signed one
};

struct StartupWithoutProgramKeys : shell_fixture, ::testing::WithParamInterface<missing_keys_case> {};

TEST_P(StartupWithoutProgramKeys, SkipsThePackagesAndShowsTheWindow) {
  add_components({behaviour::provider});
  // Overwrites the signed package that add_components has just written with two stray bytes.
  if (GetParam().junk) write_bytes(folder / "components.cdxv2", {0x4a, 0x4b});
  // The keys are removed last because add_components writes them itself.
  std::filesystem::remove(folder / "verify.key");
  std::filesystem::remove(folder / "decrypt.key");
  open();
  pump();
  // Missing keys are not a start-up failure: the window must open just as it does without
  // packages.
  EXPECT_FALSE(window->startup_failure());
  EXPECT_NE(window->hwnd(), nullptr);
  EXPECT_EQ(log->joined(), "");  // the package's class never ran
}

INSTANTIATE_TEST_SUITE_P(Packages, StartupWithoutProgramKeys,
                         ::testing::Values(missing_keys_case{"SignedPackage", false},
                                           missing_keys_case{"StrayFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The loop is constructed directly, not through open, so that the exception is caught here.
// Provider 1 is still asked for its commands after provider 0 has failed, and only then does the
// teardown begin; menus, panes and states are never reached.
TEST_F(StartupWorkTest, AFailingProviderLetsEveryProviderFinishAndTearsDownTheHalfBuiltWindow) {
  add_components({behaviour::failing_commands, behaviour::provider});
  make_window();
  EXPECT_THROW(vintrop::shell::main_loop(*window, nullptr), std::system_error);
  ASSERT_TRUE(window->startup_failure());
  EXPECT_EQ(log->joined(),
            "init 0, init 1, commands 0, commands 1, shutdown 1, shutdown 0, release 0, release 1");
  // The state can still be read after the window is destroyed because the fixture holds its own
  // reference to the object.
  EXPECT_EQ(window->state(), vintrop::shell::lifecycle::destroyed);
}

}  // namespace
}  // namespace shell_test
