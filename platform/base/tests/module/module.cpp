// A shared library with resources of its own that links the platform base as every module
// does, loaded by the tests.
#include "platform/base/module.hpp"

#include "platform/base/event.hpp"
#include "platform/base/sync.hpp"

extern "C" __attribute__((visibility("default"))) HMODULE test_module_handle() { return tess::this_module(); }

extern "C" __attribute__((visibility("default"))) HANDLE test_module_create_event() {
  return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

extern "C" __attribute__((visibility("default"))) void test_module_wake(void* address) {
  WakeByAddressAll(address);
}
