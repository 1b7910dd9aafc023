// A shared library with resources of its own, loaded by the resource tests.
#include "platform/base/module.hpp"

extern "C" __attribute__((visibility("default"))) HMODULE test_module_handle() { return tess::this_module(); }
