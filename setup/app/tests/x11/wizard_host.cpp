// The wizard with a stand-in operation, for the end-to-end tests on an X display:
//   setup_wizard_host PACKAGE_FOLDER OPERATION ENDING [ARGUMENTS...]
// OPERATION -1 keeps the loading's choice; ENDING is ok, fail, reboot or cancel (runs until the
// user closes), or engine (the real install engine runs). The operation that ran is appended to
// $TESS_WIZARD_RECORD. The exit code is the wizard's. With $TESS_WIZARD_RUNNING_BOX set, the
// loading asks as a running application makes it ask, in a box of its own thread, while the
// wizard's thread waits for the loading; Cancel stops the loading.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/base/command_line.hpp"
#include "platform/base/utf.hpp"
#include "platform/window/message_box.hpp"
#include "quarn/error.hpp"
#include "quarn/thread_pool.hpp"
#include "setup/app/main_dialog.hpp"
#include "vorn/ui/text/rich_edit_control.hpp"

namespace {

void record(const std::string& line) {
  if (const char* file = std::getenv("TESS_WIZARD_RECORD"))
    std::ofstream(file, std::ios::app) << line << '\n';
}

quarn::details::future<> stand_in(setup::setup_ui& ui, std::string ending, std::int32_t operation) {
  co_await quarn::details::resume_on_thread_pool{};
  ui.set_progress_range(20);
  ui.set_status(u"Copying files\u2026");
  for (int i = 0; i <= 20 || ending == "cancel"; ++i) {
    if (!ui.set_progress(i % 21)) {
      record("cancelled " + std::to_string(operation));
      quarn::details::throw_hresult(E_ABORT);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  record("ran " + std::to_string(operation));
  if (ending == "fail") quarn::details::throw_hresult(HRESULT(0x80070005));
  if (ending == "reboot") quarn::details::throw_hresult(HRESULT(1));
}

quarn::details::future<> loading_that_asks() {
  co_await quarn::details::resume_on_thread_pool{};
  while (MessageBoxW(nullptr,
                     u"The application Tessaline is currently running. Close it before continuing Setup.",
                     u"Setup", MB_RETRYCANCEL | MB_ICONINFORMATION) != IDCANCEL) {
  }
  record("cancelled loading");
  quarn::details::throw_hresult(E_ABORT);
}

}  // namespace

int main(int argc, char** argv) {
  tess::set_command_line(argc, argv);
  if (argc < 4) return 2;
  std::u16string arguments = u"setup";
  for (int i = 4; i < argc; ++i) arguments += u" " + tess::utf8_to_utf16(argv[i]);
  auto cmd = setup::parse_setup_command_line(arguments).record;
  setup::package pkg(cmd);
  pkg.load_now(argv[1], true);
  if (const int operation = std::atoi(argv[2]); operation >= 0) cmd.operation = operation;
  const std::string ending = argv[3];
  auto run = [ending](setup::package& p, setup::setup_ui& ui) {
    return stand_in(ui, ending, p.command_line().operation);
  };
  if (ending != "engine") pkg.set_runners(run, run);
  vorn::ui::register_rich_edit_class();
  if (std::getenv("TESS_WIZARD_RUNNING_BOX") != nullptr)
    return setup::app::run_wizard(cmd, pkg, loading_that_asks());
  return setup::app::run_wizard(cmd, pkg, []() -> quarn::details::future<> { co_return; }());
}
