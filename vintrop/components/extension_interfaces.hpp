// The interfaces through which the shell binds an extension's start-up component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/base/guid.hpp"
#include "platform/base/unknown.hpp"
#include "quarn/future.hpp"
#include "vorn/core/base/com/object.hpp"

namespace vorn {
class string_catalog;
struct localization_module_record;
}  // namespace vorn
namespace vorn::commands {
struct ICommandSiteEx;
}

// The shell's site as a component sees it; its operations come with the main window.
struct ISiteUI;
// The dockable site handed to create_pane; its operations come with the main window.
struct IDockableSite;

// Every start-up component implements it.
struct IExtensionModuleEx2 : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{EE84CAA5-5A31-485F-93C9-C5753D1E2E68}");
  // S_OK keeps the component; E_ABORT ends the start-up, HRESULT_FROM_WIN32(ERROR_NOT_READY)
  // quits, anything else drops the component. `strings` is the component's own block of the
  // mapped language pack (empty when there is none).
  virtual HRESULT initialise(ISiteUI* site, const vorn::string_catalog* catalog,
                             std::span<const std::uint8_t> strings,
                             vorn::localization_module_record* record) = 0;
  virtual void shutdown() = 0;
  virtual void create_pane(IDockableSite* site) = 0;

 protected:
  ~IExtensionModuleEx2() = default;
};

// One error-reporting switch of a component; the shell sets `enabled` and `level` from the
// "error-reporting" command-line option.
struct error_reporting_entry {
  const char* name = nullptr;
  std::size_t length = 0;
  std::uint8_t enabled = 0;
  std::int32_t level = 0;
};

// A start-up component with error-reporting switches.
struct IErrorReportingSource : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{D4CA05E9-7B21-4C4B-92C6-84C4E409ED6A}");
  // The component's entries as a range of pointers [*first, *last); null pointers are skipped.
  virtual void get_entries(error_reporting_entry* const** first, error_reporting_entry* const** last) = 0;

 protected:
  ~IErrorReportingSource() = default;
};

// A start-up component that adds commands, menus and state subscriptions to the command site.
struct ICommandProviderEx : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{B8D1E017-C0BA-41C4-A8E8-46CEED6D9D01}");
  // Called on a thread-pool thread during start-up; every provider's future is awaited together.
  virtual quarn::details::future<> AddCommands(vorn::commands::ICommandSiteEx* site) = 0;
  // Called on the UI thread after the shell's default menus exist.
  virtual void AddMenus(vorn::commands::ICommandSiteEx* site) = 0;
  // Called on the UI thread after the panes are created.
  virtual void SubscribeStates(vorn::commands::ICommandSiteEx* site) = 0;

 protected:
  ~ICommandProviderEx() = default;
};
