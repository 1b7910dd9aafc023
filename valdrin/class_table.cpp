/*
 * Resolves a requested CLSID to a creator function through a constant table. The activator is
 * recorded before the walk, so the host is already set when a creator runs.
 */
#include "valdrin/class_table.hpp"

#include <array>

#include "valdrin/extension.hpp"
#include "valdrin/module.hpp"
#include "valdrin/telemetry/lifetime.hpp"
#include "valdrin/telemetry/telemetry.hpp"
#include "vorn/core/base/com/creator.hpp"

namespace valdrin {
namespace {

HRESULT create_extension(IUnknown* outer, REFIID riid, void** object) {
  return vorn::com::details::create_instance<extension_t>(outer, riid, object);
}

const std::array<class_entry, 2> table = {{
    {extension_t::clsid, extension_t::progid, 0x5E70E9E2u, &create_extension},
    {telemetry_processor_clsid, nullptr, 0, &create_telemetry_processor},
}};

}  // namespace

std::span<const class_entry> class_table() noexcept { return table; }

HRESULT get_class_object(vorn::IActivator* activator, REFCLSID clsid, REFIID riid, IUnknown* outer,
                         void** object) noexcept {
  set_host(activator);
  // Cleared up front because the not-registered return reaches no creator, and the caller must
  // still find null there. A null `object` is passed on to the creator as it is.
  if (object) *object = nullptr;
  for (const auto& entry : table)
    if (entry.create && entry.clsid == clsid) return entry.create(outer, riid, object);
  return REGDB_E_CLASSNOTREG;
}

}  // namespace valdrin
