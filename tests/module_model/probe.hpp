// The interface the test extension hands out through "DllGetClassObject4": it reports what the
// extension's own copy of vorn holds and acts on the shared platform from inside the extension.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/threadpool.hpp"
#include "platform/base/unknown.hpp"
#include "vintrop/components/extension_entry.hpp"
#include "vorn/core/settings/component.hpp"

inline constexpr CLSID CLSID_ModuleProbe = make_guid("{5B0E33A1-8C47-4E8B-9C1D-2F60A7D3E415}");

struct IModuleProbe : IUnknown {
  static constexpr IID iid = make_guid("{9D2C6B70-1E5F-4A2B-8F3E-64C0B1A7D902}");

  // Per-module state of the extension's copy of vorn.
  virtual HMODULE module_handle() = 0;
  virtual const void* services_slot() = 0;        // &vorn::services::process_services
  virtual const void* localization_record() = 0;  // &vorn::main_module_record()
  virtual void make_extension_component() = 0;    // registers extension_record's type
  virtual bool can_create_component(REFGUID type) = 0;

  // Process-wide state, used from inside the extension.
  virtual UINT register_message(LPCWSTR name) = 0;
  virtual UINT process_command_message() = 0;  // vorn::QVX_WM_PROCESSCOMMAND as the extension has it
  virtual ATOM add_atom(LPCWSTR name) = 0;
  virtual LRESULT send_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
  virtual HANDLE create_event() = 0;
  // A timer of the default pool that sets `event` after `due_ms` of the process clock.
  virtual PTP_TIMER start_timer(HANDLE event, DWORD due_ms) = 0;

 protected:
  ~IModuleProbe() = default;
};

// Settings records whose component types only the extension or only the program registers.
template <std::uint32_t N>
struct probe_record {
  static constexpr GUID type_id = {
      0x3C5A2E10u + N, 0x6B1D, 0x4F27, {0x9A, 0x40, 0x1E, 0x72, 0xC8, 0x05, 0xB3, 0x6D}};
  int value = 0;
  void write(vorn::nsm::details::writer_context&, std::string_view, std::uint32_t) const {}
  void read(vorn::nsm::details::reader_context&) {}
};
using extension_record = probe_record<1>;
using program_record = probe_record<2>;
