// The activator interfaces through which the shell and the extensions create component objects
// by class id or class name; the entry every extension library exports is in extension_entry.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/guid.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/unknown.hpp"
#include "vintrop/components/extension_entry.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/core/base/services/services.hpp"

namespace vorn {

struct IActivator : com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{303571BC-0C63-4903-BBF7-8302886B1DF2}");
  virtual HRESULT CreateInstanceByName(const char16_t* name, REFIID riid, void** object, IUnknown* outer) = 0;
  virtual HRESULT CreateInstance(REFCLSID clsid, REFIID riid, void** object, IUnknown* outer) = 0;
  // GUID_NULL when no class has the name.
  virtual CLSID GetClassIdByName(const char16_t* name, std::size_t length) = 0;
  // The process service registry; no reference is added.
  virtual services::IServices* GetServices() = 0;
  // 0 for a class that is not registered.
  virtual std::uint32_t GetClassFlags(REFCLSID clsid) = 0;

 protected:
  ~IActivator() = default;
};

// Answered with the same interface as IActivator.
struct IActivator2 : com::details::extends<IActivator> {
  static constexpr IID iid = make_guid("{26F4EBEA-2814-4D3B-833D-591B501FD37B}");

 protected:
  ~IActivator2() = default;
};

}  // namespace vorn
