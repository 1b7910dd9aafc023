// The test extension library: classes whose last CLSID byte says how they behave, and the log
// interface through which they report to the test (answered by the activator the test passes).
#pragma once

#include <cstdint>

#include "platform/base/guid.hpp"
#include "platform/base/unknown.hpp"
#include "vorn/core/base/com/object.hpp"

namespace test_extension {

enum class behaviour : std::uint8_t {
  provider = 0,           // initialise S_OK, also a command provider
  module_only = 1,        // initialise S_OK
  not_impl = 2,           // initialise E_NOTIMPL
  s_false = 3,            // initialise S_FALSE
  abort = 4,              // initialise E_ABORT
  not_ready = 5,          // initialise HRESULT_FROM_WIN32(ERROR_NOT_READY)
  no_module = 6,          // no IExtensionModuleEx2
  create_fails = 7,       // the entry returns E_FAIL
  reports_errors = 9,     // answers IErrorReportingSource; initialise logs its entries and keeps it
  throws_abort = 8,       // initialise throws E_ABORT as the extension's own quarn error
  failing_commands = 10,  // a command provider whose AddCommands fails
};

// {7E570000-0000-0000-0000-0000000000NB}: N = index, B = behaviour.
constexpr CLSID class_id(std::uint8_t index, behaviour b) noexcept {
  return {0x7E570000u, 0, 0, {0, 0, 0, 0, 0, 0, index, static_cast<std::uint8_t>(b)}};
}

struct ITestLog : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{7E57106A-4C1B-4E0B-9A55-0D6F2B3C4E11}");
  // "init N", "commands N", "menus N", "pane N", "states N", "shutdown N" and "release N".
  virtual void write(const char* line) = 0;

 protected:
  ~ITestLog() = default;
};

}  // namespace test_extension
