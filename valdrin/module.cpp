/*
 * Holds the process-wide state of the module behind accessor functions. set_host publishes the
 * host's pointers and set_live_extension the module object, each through an atomic. The catalogs,
 * state slots and Find history are function-local statics, built on first use.
 */
#include "valdrin/module.hpp"

#include <atomic>

#include "platform/base/module.hpp"
#include "vintrop/components/activator.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace valdrin {
namespace {

std::atomic<vorn::IActivator*> activator{nullptr};
std::atomic<vorn::services::IServices*> services{nullptr};
std::atomic<const extension_t*> live_extension{nullptr};

}  // namespace

void set_host(vorn::IActivator* a) noexcept {
  activator.store(a, std::memory_order_release);
  // The registry is derived from the activator, so set_host(nullptr) clears all three pointers.
  vorn::services::IServices* s = a ? a->GetServices() : nullptr;
  services.store(s, std::memory_order_release);
  vorn::services::process_services = s;
}

vorn::IActivator* host_activator() noexcept { return activator.load(std::memory_order_acquire); }

vorn::services::IServices* host_services() noexcept { return services.load(std::memory_order_acquire); }

HMODULE module_handle() noexcept { return tess::this_module(); }

vorn::string_catalog& module_catalog() noexcept {
  static vorn::string_catalog catalog;
  return catalog;
}

vorn::string_catalog& common_catalog() noexcept {
  static vorn::string_catalog catalog;
  return catalog;
}

state_slot_table& command_state_slots() noexcept {
  // The braces zero every slot until it is filled.
  static state_slot_table slots{};
  return slots;
}

void set_live_extension(extension_t* object) noexcept {
  live_extension.store(object, std::memory_order_release);
}

bool is_live_extension(const extension_t* object) noexcept {
  // Only addresses are compared, so object is not dereferenced and may already be destroyed.
  // Without the null test, a null object would match the cleared pointer.
  return object != nullptr && live_extension.load(std::memory_order_acquire) == object;
}

std::deque<find_history_entry>& find_history() noexcept {
  static std::deque<find_history_entry> history;
  return history;
}

}  // namespace valdrin
