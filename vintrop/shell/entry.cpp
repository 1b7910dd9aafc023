#include "vintrop/shell/entry.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/base/command_line.hpp"
#include "platform/base/process.hpp"
#include "platform/base/thread_start.hpp"
#include "platform/base/utf.hpp"
#include "platform/comctl/app_properties.hpp"
#include "platform/shell/com_init.hpp"
#include "platform/shell/gdiplus.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/session.hpp"
#include "vintrop/crash/crash_handoff.hpp"
#include "vintrop/shell/message_loop.hpp"
#include "vintrop/shell/startup_work.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/settings/settings_init.hpp"
#include "vorn/core/text/localization.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/ui/text/fonts.hpp"

namespace vintrop::shell {

bool dark_mode_supported = false;
bool dark_mode_active = false;
vorn::IActivator* process_site = nullptr;

void prepare_crash_handoff() noexcept { (void)vintrop::crash::init_crash_handler(); }

bool is_reset_command_line(const std::vector<std::u16string>& arguments) noexcept {
  return arguments.size() == 2 && (arguments[1] == u"/reset" || arguments[1] == u"-reset");
}

std::vector<std::u16string> restart_arguments(const std::vector<std::u16string>& arguments) {
  if (is_reset_command_line(arguments)) return {arguments.front()};
  return arguments;
}

namespace {

// Starts the program again with the given arguments; the result is not checked.
void spawn_program(const std::vector<std::u16string>& arguments) {
  std::u16string command_line = tess::build_command_line(arguments);
  STARTUPINFOW startup{};
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      nullptr, &startup, &process))
    return;
  for (HANDLE h : {process.hThread, process.hProcess})
    if (h && !CloseHandle(h)) std::terminate();
}

// Releases the entry's reference to the main window and clears the process pointers.
struct window_reference {
  main_window* window = nullptr;
  ~window_reference() {
    if (window) {
      process_site = nullptr;
      window->Release();
    }
  }
};

struct com_apartment {
  HRESULT result = CoInitialize(nullptr);
  ~com_apartment() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
};

// What start-up failure to report: nothing for a component's request to quit.
std::optional<std::string> startup_failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const quit_app&) {
    return std::nullopt;
  } catch (const abort_init& e) {
    return std::string("start-up aborted: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("start-up failed: ") + e.what();
  } catch (...) {
    return std::string("start-up failed");
  }
}

}  // namespace

int run_entry(const entry_options& options, std::ostream& errors) {
  if (options.crash_handoff) prepare_crash_handoff();
  vorn::com::details::value_on_stack<vorn::services::ServicesImpl> services;
  vorn::services::process_services = &services;
  struct services_reset {
    ~services_reset() { vorn::services::process_services = nullptr; }
  } services_guard;

  int exit_code = 0;
  auto* store = options.store ? options.store : &vorn::settings::the_settings_store();
  vorn::string_catalog catalog;
  try {
    // The packages are opened and the display is connected while the settings and fonts load.
    auto packages = open_program_packages(options.program_folder);
    std::optional<std::string> display_failure;
    std::thread display = tess::start_thread([&] { display_failure = tess::winsys::open_display(); });
    struct display_join {
      std::thread& thread;
      ~display_join() {
        if (thread.joinable()) thread.join();
      }
    } display_joined{display};
    const bool reset = is_reset_command_line(options.arguments);
    auto settings_ready = vorn::settings::start_settings_init(
        *store, options.instance, reset,
        [&catalog](vorn::settings::root_component& root, const std::filesystem::path& folder,
                   std::u16string_view product) {
          // A portable run keeps its language packs beside the program: nothing goes into the
          // home folder, and the folder is not stored (the program folder may move).
          const bool portable = root.locationType == vorn::settings::location_portable;
          vorn::localization_settings language{root.language.currentLanguage,
                                               root.language.languagePackFolder};
          if (portable && language.language_pack_folder.empty())
            language.language_pack_folder = tess::utf8_to_utf16((folder / "Localization").string()) + u"/";
          vorn::init_localization(catalog, folder, product, language);
          root.language.currentLanguage = language.current_language;
          if (!portable) root.language.languagePackFolder = language.language_pack_folder;
        });
    vorn::ui::load_font_collection(options.instance);
    com_apartment com;
    // A display that cannot be opened ends the start: nothing could be seen or closed.
    display.join();
    if (display_failure) {
      // The settings' loading and the packages' opening on the pool end before the program.
      ui_block_wait(settings_ready);
      ui_block_wait(packages);
      store->release_temp_folder();
      // Ended while the display was being opened: nothing to close, nothing to report.
      if (!tess::winsys::session_ended()) throw std::runtime_error(*display_failure);
      services.clear();
      return 0;
    }

    shell_config config{options.program_folder,      options.arguments,  store, &catalog,
                        &vorn::main_module_record(), std::move(packages)};
    window_reference reference{main_window::create(std::move(config))};
    reference.window->AddRef();
    process_site = reference.window->activator();

    ULONG_PTR gdiplus_token = 0;
    Gdiplus::GdiplusStartupInput gdiplus_input;
    Gdiplus::GdiplusStartup(&gdiplus_token, &gdiplus_input, nullptr);
    struct gdiplus_shutdown {
      ULONG_PTR token;
      ~gdiplus_shutdown() { Gdiplus::GdiplusShutdown(token); }
    } gdiplus{gdiplus_token};

    ui_block_wait(settings_ready);
    settings_ready.release();

    SetThemeAppProperties(STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT);
    const auto dark = start_dark_mode_from_system(store->root().themingMode);
    dark_mode_supported = dark.supported;
    dark_mode_active = dark.active;

    try {
      main_loop loop(*reference.window, options.instance);
      if (options.window_created) options.window_created(*reference.window);
      exit_code = loop.run();
    } catch (const std::system_error&) {
      const auto failure = reference.window->startup_failure();
      if (!failure) throw;
      // The half-built window is gone; its WM_QUIT is not for anyone.
      MSG quit{};
      while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
      }
      if (auto text = startup_failure_text(failure)) {
        errors << "zentrad: " << *text << '\n';
        exit_code = 1;
      }
    }
    store->release_temp_folder();  // before a restarted program claims it
    if (restart_requested.exchange(false)) {
      const auto arguments = restart_arguments(options.arguments);
      if (options.spawn)
        options.spawn(arguments);
      else
        spawn_program(arguments);
    }
  } catch (const std::exception& e) {
    errors << "zentrad: " << e.what() << '\n';
    exit_code = 1;
  } catch (...) {
    errors << "zentrad: unknown failure\n";
    exit_code = 1;
  }
  services.clear();
  return exit_code;
}

}  // namespace vintrop::shell
