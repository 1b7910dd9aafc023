// Self-registration through a module's exports, and its action.
#include "setup/engine/self_registration.hpp"

#include <dlfcn.h>

#include <cstring>
#include <string_view>
#include <utility>

#include "platform/base/utf.hpp"
#include "setup/engine/install_actions.hpp"
#include "setup/engine/setup_ui.hpp"

namespace fs = std::filesystem;

namespace setup {
namespace {

// Loads a module with dlopen, picks one of three exported entries and passes it the stage of the
// operation. The install action wraps that call: it first journals the inverse stage, then runs
// the module. Undoing reads the journal text back and goes through the same call, this time
// without a UI. The text is written and parsed here, so both sides of its format must change
// together.
constexpr HRESULT module_not_found = HRESULT_FROM_WIN32(126);  // ERROR_MOD_NOT_FOUND

class progress_to_ui final : public self_register_progress {
 public:
  explicit progress_to_ui(setup_ui* ui) : ui_(ui) {}
  void report(std::uint32_t flag, std::uint32_t, std::uint32_t) override {
    // A zero flag changes nothing, and the two numbers are not shown: -1 is the UI's marquee
    // position.
    if (flag && ui_) ui_->set_progress(-1);
  }

 private:
  setup_ui* ui_;
};

class self_register final : public install_action {
 public:
  self_register(fs::path module, std::u16string folder, std::u16string name, std::uint32_t stage,
                bool portable)
      : module_(std::move(module)),
        folder_(std::move(folder)),
        name_(std::move(name)),
        stage_(stage),
        portable_(portable) {}
  HRESULT execute(install_journal& journal) override {
    // The local `run` hides the method of the same name, so the next line needs `this->` to reach
    // it.
    action_run run(nullptr);
    return this->run(journal, run);
  }
  // The inverse call is recorded before the module runs: a run killed inside the module still
  // calls it back.
  HRESULT run(install_journal& journal, action_run& run) override {
    // A portable run leaves no trace: neither the journal nor the module is touched.
    if (portable_) return S_OK;
    // Subtracting from 3 pairs the stages: install (0) is undone by removal (3), before_upgrade
    // (1) by after_upgrade (2), and the other way round. The stage must be 0 to 3; 4 would wrap to
    // 4294967295, which the undo step rejects.
    if (HRESULT hr = journal.record(undo_kind::self_register, module_.string(),
                                    self_registration_undo_text(folder_, name_, 3 - stage_));
        FAILED(hr))
      return hr;
    return call_self_registration(module_, folder_, name_, stage_, run.ui());
  }
  std::string describe() const override {
    return "Self install file " + module_.string() + ", action=" + std::to_string(stage_);
  }

 private:
  fs::path module_;
  std::u16string folder_;
  std::u16string name_;
  std::uint32_t stage_;
  bool portable_;
};

}  // namespace

HRESULT call_self_registration(const fs::path& module, const std::u16string& folder,
                               const std::u16string& name, std::uint32_t stage, setup_ui* ui) {
  ::dlerror();
  // RTLD_NOW resolves the module's functions here, so a missing symbol fails the load instead of a
  // later call inside the module. RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
  void* library = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // A module built for another architecture is skipped.
    const char* why = ::dlerror();
    // dlopen gives no error code, so the reason is read from the loader's message; any other
    // wording counts as a module that was not found.
    if (why && (std::strstr(why, "wrong ELF class") || std::strstr(why, "ELF file's machine"))) return S_OK;
    return module_not_found;
  }
  // Stays the result when the module has none of the three exports.
  HRESULT hr = E_INVALIDARG;
  // A UI without a window, such as null_ui, counts as quiet too.
  const bool quiet = !ui || ui->owner_window() == nullptr;
  progress_to_ui progress(ui);
  // Only the first entry found is called, even if the module exports more. `progress` lives on
  // this stack, so a module may use it only until its entry returns.
  if (auto ex3 = reinterpret_cast<auto_install_ex3_entry>(::dlsym(library, "AutoInstallEx3"))) {
    hr = ex3(folder.c_str(), stage, nullptr, name.c_str(), 0, quiet ? TRUE : FALSE, &progress);
  } else if (auto ex2 = reinterpret_cast<auto_install_ex2_entry>(::dlsym(library, "AutoInstallEx2"))) {
    // The two shorter entries learn neither the quiet flag nor a progress object.
    hr = ex2(folder.c_str(), stage, nullptr, name.c_str());
  } else if (auto ex = reinterpret_cast<auto_install_ex_entry>(::dlsym(library, "AutoInstallEx"))) {
    hr = ex(folder.c_str(), stage, nullptr);
  }
  ::dlclose(library);
  return hr;
}

std::string self_registration_undo_text(const std::u16string& folder, const std::u16string& name,
                                        std::uint32_t stage) {
  // Stage 3, folder "/opt/a" and name "App" give "3\n/opt/a\nApp". The name comes last and may
  // hold a line break; the folder may not, since the reader splits at the first two.
  return std::to_string(stage) + '\n' + tess::utf16_to_utf8(folder) + '\n' + tess::utf16_to_utf8(name);
}

HRESULT undo_self_registration(const std::string& module, const std::string& text) {
  const std::size_t first = text.find('\n');
  // A missing first break makes `second` npos as well, so one check covers both.
  const std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
  if (second == std::string::npos) return E_INVALIDARG;
  const std::string_view stage_text = std::string_view(text).substr(0, first);
  // Exactly one digit passes, which lets the call below turn the first character into the stage.
  if (stage_text != "0" && stage_text != "1" && stage_text != "2" && stage_text != "3") return E_INVALIDARG;
  // In "3\n/opt/a\nApp" the breaks are at 1 and 8, so the folder is the 8 - 1 - 1 = 6 characters
  // from 2. The null UI makes the call quiet.
  return call_self_registration(module, tess::utf8_to_utf16(text.substr(first + 1, second - first - 1)),
                                tess::utf8_to_utf16(text.substr(second + 1)),
                                std::uint32_t(stage_text[0] - '0'), nullptr);
}

std::unique_ptr<install_action> self_register_action(fs::path module, std::u16string folder,
                                                     std::u16string name, std::uint32_t stage,
                                                     bool portable) {
  return std::make_unique<self_register>(std::move(module), std::move(folder), std::move(name), stage,
                                         portable);
}

}  // namespace setup
