// The classes this library creates and the walk behind its entry "DllGetClassObject4".
#pragma once

#include <cstdint>
#include <span>

#include "platform/base/guid.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/unknown.hpp"

namespace vorn {
struct IActivator;
}

namespace valdrin {

// Creators follow the class-creator convention: `*object` is null on every failure.
using class_creator = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);

struct class_entry {
  CLSID clsid;
  const char16_t* progid;   // null when the class has none
  std::uint32_t name_hash;  // FNV-1a of the lower-case programmatic id; kept, never consulted
  class_creator create;
};

std::span<const class_entry> class_table() noexcept;

// Stores the activator and its registry, then creates `clsid` through the first entry of the
// table that has it; REGDB_E_CLASSNOTREG when none does.
HRESULT get_class_object(vorn::IActivator* activator, REFCLSID clsid, REFIID riid, IUnknown* outer,
                         void** object) noexcept;

}  // namespace valdrin
