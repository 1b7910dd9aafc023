// The built-in module "user32.dll": the functions that code looks up at run time by name.
#include "platform/base/library.hpp"
#include "platform/window/monitors.hpp"

namespace {

[[maybe_unused]] const bool registered = [] {
  tess::register_builtin_functions(
      "user32.dll", {
                        {"GetDpiForWindow", 0, tess::as_farproc(&GetDpiForWindow)},
                        {"SystemParametersInfoForDpi", 0, tess::as_farproc(&SystemParametersInfoForDpi)},
                    });
  return true;
}();

}  // namespace
