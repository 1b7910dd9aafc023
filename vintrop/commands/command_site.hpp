// The command site's interfaces: ICommandSiteEx (commands, state slots, lists, dispatch), which
// extensions receive, and ICommandSiteCustomize, which the customisation pages use; and the two
// interfaces extensions implement for it (state listeners and command handlers).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/com_ptr.hpp"
#include "platform/window/accelerators.hpp"
#include "vintrop/commands/command.hpp"
#include "vintrop/commands/command_list.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/core/settings/component.hpp"

namespace vorn::commands {

struct IStateListener : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{FF71B909-18F7-4DE8-A77A-D8A5AB23C19E}");
  virtual void on_state(std::uint64_t cookie, state_value value) = 0;

 protected:
  ~IStateListener() = default;
};

struct ICommandHandler : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{EC4E542A-93E5-40DD-ACC1-7F9D10F01880}");
  // True when the handler took the command; `priority` is the bit of the list that asks.
  virtual bool handle(WORD id, std::uint32_t priority) = 0;

 protected:
  ~ICommandHandler() = default;
};

// Handler priority bits, asked in the order 8, 4, 2, 1.
inline constexpr std::uint32_t priority_first = 8;
inline constexpr std::uint32_t priority_after_focus = 4;
inline constexpr std::uint32_t priority_after_frames = 2;
inline constexpr std::uint32_t priority_last = 1;

using component_ptr = tess::com_ptr<vorn::nsm::details::IComponent>;

struct ICommandSiteEx : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{736B6852-1D3C-4A40-BBC4-7D2DCC17F8E1}");

  // Sets each slot and calls its subscribers (also when unchanged); updates commands when one
  // changed.
  virtual void SetStates(std::span<const std::size_t> slots, state_value value) = 0;
  virtual void SetStateValues(std::span<const std::pair<std::size_t, state_value>> values) = 0;
  virtual void AddShortcutTexts(std::span<const std::pair<std::u16string_view, WORD>> texts) = 0;
  virtual void RemoveCommands(std::span<const WORD> ids) = 0;
  virtual void RegisterStates(std::span<const std::uint32_t> identifiers, std::uint64_t* slots) = 0;
  virtual void RegisterCommands(std::vector<command>& commands) = 0;
  virtual void SetCommandTexts(WORD id, std::u16string text, const std::u16string* description,
                               bool no_refresh = false) = 0;
  virtual void SetCommandIcon(WORD id, std::uint32_t icon, bool no_refresh = false) = 0;
  virtual void SetCommandIconHandle(WORD id, HICON icon, bool no_refresh = false) = 0;
  virtual void UpdateCommands() = 0;
  virtual void RefreshLists() = 0;
  virtual command& GetCommand(WORD id) = 0;
  virtual void SetState(std::size_t slot, state_value value) = 0;
  virtual state_value GetState(std::size_t slot) const = 0;
  virtual void SubscribeState(std::size_t slot, std::uint64_t cookie, IStateListener* listener) = 0;
  virtual void UnsubscribeState(std::size_t slot, IStateListener* listener) = 0;
  virtual std::shared_ptr<command_list_impl> GetCommandList(WORD id, bool create, std::uint32_t kind) = 0;
  virtual void RemoveCommandList(WORD id) = 0;
  virtual std::shared_ptr<vis_list> CreateMenuFromItems(WORD id, const std::vector<list_item>& items) = 0;
  virtual std::shared_ptr<vis_list> CreateMenuFromList(WORD id,
                                                       std::shared_ptr<command_list_impl>&& list) = 0;
  virtual std::shared_ptr<vis_list> CreateMenuSharingList(WORD id,
                                                          const std::shared_ptr<command_list_impl>& list) = 0;
  // Toolbars in `parent` showing a new list of the items, the list or a shared list; id 0 takes
  // the next counter id; an id in use throws item_already_exists.
  virtual std::shared_ptr<vis_list> CreateToolbarFromItems(HWND parent, WORD id,
                                                           const std::vector<list_item>& items,
                                                           std::uint32_t options) = 0;
  virtual std::shared_ptr<vis_list> CreateToolbarFromList(HWND parent, WORD id,
                                                          std::shared_ptr<command_list_impl>&& list,
                                                          std::uint32_t options) = 0;
  virtual std::shared_ptr<vis_list> CreateToolbarSharingList(HWND parent, WORD id,
                                                             const std::shared_ptr<command_list_impl>& list,
                                                             std::uint32_t options) = 0;
  virtual std::shared_ptr<vis_list> GetVisList(WORD id) = 0;
  // A toolbar leaves the rebar first; an unknown id is ignored.
  virtual void RemoveVisList(WORD id) = 0;
  // Shows the menu's list at the screen point and runs the chosen command (only returns it with
  // flag bit 0x01); 0 when dismissed. `alignment` holds the popup menu's alignment bits.
  virtual WORD ShowContextMenu(const std::shared_ptr<vis_list>& menu, int x, int y, std::uint32_t flags,
                               std::uint32_t alignment) = 0;
  virtual LRESULT ProcessCommand(WORD id, HWND window, WORD code) = 0;
  virtual void ExecuteCommand(WORD id) = 0;
  virtual WORD NewCommandId() = 0;
  virtual HACCEL GetAcceleratorTable() const = 0;
  virtual void AddHandler(ICommandHandler* handler, std::uint32_t mask) = 0;
  virtual void RemoveHandler(ICommandHandler* handler, std::uint32_t mask) = 0;

 protected:
  ~ICommandSiteEx() = default;
};

// Whether the site has a command of this id (GetCommand throws for one it has not).
inline bool has_command(ICommandSiteEx& site, WORD id) {
  try {
    site.GetCommand(id);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

struct ICommandSiteCustomize : vorn::com::details::extends<ICommandSiteEx> {
  static constexpr IID iid = make_guid("{0AD0E003-7E07-4944-A7D7-6B31178ED05B}");

  // Offered categories (not empty, not '_'-prefixed) in ascending order.
  virtual void EnumCategories(const std::function<void(std::u16string_view)>& callback) const = 0;
  // Offered commands of one category (every category when empty), by name when sorted.
  virtual void EnumCommands(std::u16string_view category, const std::function<void(const command&)>& callback,
                            bool sorted) = 0;
  virtual float GetToolbarScale() const = 0;
  // 0 or less (or not a number) sets 1.3, other values are clamped to 0.5..4; a new value
  // re-creates and rebuilds every user toolbar. Lays out again in any case.
  virtual void SetToolbarScale(float scale) = 0;
  // The base button width and height times the large or small scale, truncated.
  virtual int GetScaledWidth(bool large) const = 0;
  virtual int GetScaledHeight(bool large) const = 0;
  virtual float GetScaleFactor(bool large) const = 0;
  // The rebar's row mode (0 clip toolbars, 1 wrap them); 0 without a rebar.
  virtual int GetRebarMode() const = 0;
  virtual void SetRebarMode(int mode) = 0;
  virtual std::vector<std::u16string> GetShortcutTexts(WORD id) const = 0;
  virtual void SetShortcuts(WORD id, const std::vector<std::u16string>& texts, bool take_over) = 0;
  virtual WORD FindCommandByAccel(const ACCEL& accel) const = 0;
  virtual std::u16string AccelToText(const ACCEL& accel) const = 0;
  virtual component_ptr SaveShortcuts() const = 0;
  virtual bool LoadShortcuts(vorn::nsm::details::IComponent* dto) = 0;
  virtual bool ResetShortcuts() = 0;
  // Visual lists in id order whose kind has a bit of `kind_mask` (only user toolbars when asked);
  // the name is the id's atom name, empty for id 0.
  virtual void EnumVisLists(
      const std::function<void(std::u16string_view, WORD, const std::shared_ptr<vis_list>&)>& callback,
      std::uint32_t kind_mask, bool user_toolbars_only) = 0;
  // Registered command lists in id order whose kind holds every bit of `kind_mask`.
  virtual void EnumCommandLists(
      const std::function<void(std::u16string_view, WORD, const std::shared_ptr<command_list_impl>&)>&
          callback,
      std::uint32_t kind_mask) = 0;
  // Puts the toolbar into the rebar as a visible band named by its id, then lays out again.
  virtual void AddToolbarBand(const std::shared_ptr<vis_list>& toolbar) = 0;
  virtual void ShowToolbarBand(const std::shared_ptr<vis_list>& toolbar, bool show) = 0;
  virtual bool IsToolbarBandVisible(const std::shared_ptr<vis_list>& toolbar) const = 0;
  // The first visual list showing the command list (empty when that listener has expired).
  virtual std::shared_ptr<vis_list> GetToolbarList(const command_list_impl& list) const = 0;
  // Removes the toolbar's band, the toolbar and its command list.
  virtual void DeleteToolbar(const std::shared_ptr<vis_list>& toolbar) = 0;
  // The layout of the command bars as a new component, applied from one (null: nothing), or back
  // to the layout captured when the user interface was built.
  virtual component_ptr SaveToolbars() const = 0;
  virtual bool LoadToolbars(vorn::nsm::details::IComponent* dto) = 0;
  virtual bool ResetToolbars() = 0;
  // Places the rebar and, below it, the main window's content.
  virtual void Relayout() = 0;

 protected:
  ~ICommandSiteCustomize() = default;
};

}  // namespace vorn::commands
