// Self-registration: an installed module registers or unregisters itself through its exported
// "AutoInstallEx3", "AutoInstallEx2" or "AutoInstallEx" entry, told the stage of the operation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

namespace setup {

class install_action;
class setup_ui;

// The stage a module is called for.
enum class self_register_stage : std::uint32_t {
  install = 0,
  before_upgrade = 1,
  after_upgrade = 2,
  removal = 3,
};

// What a module's "AutoInstallEx3" may report through: a set flag switches the progress display
// to indeterminate. A module declaring its own copy of this class gives it external linkage (an
// optimiser may turn calls through a class of an unnamed namespace into pure-virtual traps).
class self_register_progress {
 public:
  virtual void report(std::uint32_t flag, std::uint32_t first, std::uint32_t second) = 0;

 protected:
  ~self_register_progress() = default;
};

// The exports a module may offer (C linkage; texts are NUL-terminated UTF-16; the transaction is
// always null here; the owner is a native window id, 0 without one).
using auto_install_ex3_entry = HRESULT (*)(const char16_t* folder, std::uint32_t stage, void* transaction,
                                           const char16_t* name, std::uintptr_t owner, BOOL quiet,
                                           self_register_progress* progress);
using auto_install_ex2_entry = HRESULT (*)(const char16_t* folder, std::uint32_t stage, void* transaction,
                                           const char16_t* name);
using auto_install_ex_entry = HRESULT (*)(const char16_t* folder, std::uint32_t stage, void* transaction);

// Loads the module and calls its first export, in the order above; the module's result is the
// result. A module of another architecture is skipped (S_OK); a module without any of the
// exports is E_INVALIDARG; one that cannot be loaded is ERROR_MOD_NOT_FOUND.
HRESULT call_self_registration(const std::filesystem::path& module, const std::u16string& folder,
                               const std::u16string& name, std::uint32_t stage, setup_ui* ui);

// The journal's form of a self-registration's undo step: the folder, the name and the inverse
// stage in one text; and the call that undoes it.
std::string self_registration_undo_text(const std::u16string& folder, const std::u16string& name,
                                        std::uint32_t stage);
HRESULT undo_self_registration(const std::string& module, const std::string& text);

}  // namespace setup
