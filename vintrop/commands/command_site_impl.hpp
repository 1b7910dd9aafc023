// The command site: the registry of every command with its state slots and subscribers, the
// evaluation of visible/enabled/checked, shortcuts and the accelerator table, handler lists and
// the dispatcher, the command lists with their menus and toolbars; the rebar bands, scale and
// saved layout of the command bars are its command_bar_manager's.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <vector>

#include "vintrop/commands/command_bar_manager.hpp"
#include "vintrop/commands/command_site.hpp"
#include "vintrop/commands/detail/toolbar_host.hpp"
#include "vintrop/commands/shortcuts_dto.hpp"
#include "vintrop/commands/toolbars_dto.hpp"

namespace vorn::commands {

// The windows of the active document and tool frames, read by the dispatcher (null: none).
class active_frames {
 public:
  virtual HWND document_frame_window() const = 0;
  virtual HWND tool_frame_window() const = 0;

 protected:
  // Protected and not virtual, so nobody can delete the frames through this interface. The site
  // only borrows the pointer, and the code that made the object also ends its life.
  ~active_frames() = default;
};

// The bases command_lookup and toolbar_host are private, so unrelated code cannot turn a site into
// either of them. The site hands them out itself: the lookup goes to the command lists it makes,
// the host to its toolbars. Toolbars are made through add_toolbar, a click on one comes back
// through run_clicked_command, and band, scale and layout calls pass on to command_bars_.
class CommandSiteExImpl : public vorn::com::details::object<CommandSiteExImpl, ICommandSiteCustomize>,
                          private detail::command_lookup,
                          private detail::toolbar_host {
 public:
  CommandSiteExImpl();
  ~CommandSiteExImpl() override;

  // ---- ICommandSiteEx
  void SetStates(std::span<const std::size_t> slots, state_value value) override;
  void SetStateValues(std::span<const std::pair<std::size_t, state_value>> values) override;
  void AddShortcutTexts(std::span<const std::pair<std::u16string_view, WORD>> texts) override;
  void RemoveCommands(std::span<const WORD> ids) override;
  // The results go through a bare pointer that carries no length, so the caller must provide room
  // for as many slots as there are identifiers.
  void RegisterStates(std::span<const std::uint32_t> identifiers, std::uint64_t* slots) override;
  void RegisterCommands(std::vector<command>& commands) override;
  void SetCommandTexts(WORD id, std::u16string text, const std::u16string* description,
                       bool no_refresh = false) override;
  void SetCommandIcon(WORD id, std::uint32_t icon, bool no_refresh = false) override;
  void SetCommandIconHandle(WORD id, HICON icon, bool no_refresh = false) override;
  void UpdateCommands() override;
  void RefreshLists() override;
  command& GetCommand(WORD id) override;
  void SetState(std::size_t slot, state_value value) override;
  state_value GetState(std::size_t slot) const override;
  void SubscribeState(std::size_t slot, std::uint64_t cookie, IStateListener* listener) override;
  void UnsubscribeState(std::size_t slot, IStateListener* listener) override;
  std::shared_ptr<command_list_impl> GetCommandList(WORD id, bool create, std::uint32_t kind) override;
  void RemoveCommandList(WORD id) override;
  std::shared_ptr<vis_list> CreateMenuFromItems(WORD id, const std::vector<list_item>& items) override;
  std::shared_ptr<vis_list> CreateMenuFromList(WORD id, std::shared_ptr<command_list_impl>&& list) override;
  std::shared_ptr<vis_list> CreateMenuSharingList(WORD id,
                                                  const std::shared_ptr<command_list_impl>& list) override;
  std::shared_ptr<vis_list> CreateToolbarFromItems(HWND parent, WORD id, const std::vector<list_item>& items,
                                                   std::uint32_t options) override;
  std::shared_ptr<vis_list> CreateToolbarFromList(HWND parent, WORD id,
                                                  std::shared_ptr<command_list_impl>&& list,
                                                  std::uint32_t options) override;
  std::shared_ptr<vis_list> CreateToolbarSharingList(HWND parent, WORD id,
                                                     const std::shared_ptr<command_list_impl>& list,
                                                     std::uint32_t options) override;
  std::shared_ptr<vis_list> GetVisList(WORD id) override;
  void RemoveVisList(WORD id) override;
  WORD ShowContextMenu(const std::shared_ptr<vis_list>& menu, int x, int y, std::uint32_t flags,
                       std::uint32_t alignment) override;
  LRESULT ProcessCommand(WORD id, HWND window, WORD code) override;
  void ExecuteCommand(WORD id) override;
  WORD NewCommandId() override;
  HACCEL GetAcceleratorTable() const override;
  void AddHandler(ICommandHandler* handler, std::uint32_t mask) override;
  void RemoveHandler(ICommandHandler* handler, std::uint32_t mask) override;

  // ---- ICommandSiteCustomize
  void EnumCategories(const std::function<void(std::u16string_view)>& callback) const override;
  void EnumCommands(std::u16string_view category, const std::function<void(const command&)>& callback,
                    bool sorted) override;
  // This and the other scale, rebar, band and layout calls only forward. That state lives in
  // command_bars_ alone, so there is no second copy here to keep in step.
  float GetToolbarScale() const override { return command_bars_.toolbar_scale(); }
  void SetToolbarScale(float scale) override { command_bars_.set_toolbar_scale(scale); }
  int GetScaledWidth(bool large) const override { return command_bars_.scaled_width(large); }
  int GetScaledHeight(bool large) const override { return command_bars_.scaled_height(large); }
  float GetScaleFactor(bool large) const override { return command_bars_.scale_factor(large); }
  int GetRebarMode() const override { return command_bars_.rebar_mode(); }
  void SetRebarMode(int mode) override { command_bars_.set_rebar_mode(mode); }
  std::vector<std::u16string> GetShortcutTexts(WORD id) const override;
  void SetShortcuts(WORD id, const std::vector<std::u16string>& texts, bool take_over) override;
  WORD FindCommandByAccel(const ACCEL& accel) const override;
  std::u16string AccelToText(const ACCEL& accel) const override;
  component_ptr SaveShortcuts() const override;
  bool LoadShortcuts(vorn::nsm::details::IComponent* dto) override;
  bool ResetShortcuts() override;
  void EnumVisLists(
      const std::function<void(std::u16string_view, WORD, const std::shared_ptr<vis_list>&)>& callback,
      std::uint32_t kind_mask, bool user_toolbars_only) override;
  void EnumCommandLists(const std::function<void(std::u16string_view, WORD,
                                                 const std::shared_ptr<command_list_impl>&)>& callback,
                        std::uint32_t kind_mask) override;
  void AddToolbarBand(const std::shared_ptr<vis_list>& toolbar) override {
    command_bars_.add_toolbar_band(toolbar);
  }
  void ShowToolbarBand(const std::shared_ptr<vis_list>& toolbar, bool show) override {
    command_bars_.show_toolbar_band(toolbar, show);
  }
  bool IsToolbarBandVisible(const std::shared_ptr<vis_list>& toolbar) const override {
    return command_bars_.is_toolbar_band_visible(toolbar);
  }
  std::shared_ptr<vis_list> GetToolbarList(const command_list_impl& list) const override;
  void DeleteToolbar(const std::shared_ptr<vis_list>& toolbar) override {
    command_bars_.delete_toolbar(toolbar);
  }
  component_ptr SaveToolbars() const override { return command_bars_.save_toolbars(); }
  bool LoadToolbars(vorn::nsm::details::IComponent* dto) override { return command_bars_.load_toolbars(dto); }
  bool ResetToolbars() override { return command_bars_.reset_toolbars(); }
  void Relayout() override { command_bars_.relayout(); }

  // ---- for the main window
  // The main window's handle (the end of the focus chain, the target of ExecuteCommand) and its
  // active frames (may be null).
  void attach_window(HWND main_window, const active_frames* frames) noexcept;
  // The base button size behind GetScaledWidth and GetScaledHeight.
  void set_button_base_size(int width, int height) noexcept {
    command_bars_.set_button_base_size(width, height);
  }
  // Rebuilds the accelerator table; a non-null slot becomes the table's destination.
  void build_accelerators(HACCEL* slot = nullptr);
  // Keeps the current shortcuts as the defaults that ResetShortcuts restores.
  void capture_default_shortcuts();
  // The rebar, toolbar controls and content placement of the main window (null: none).
  void attach_command_bars(command_bar_owner* owner) noexcept { command_bars_.attach(owner); }
  // The menu bar, the first band of the rebar.
  void set_menu_bar(std::shared_ptr<vis_list> menu_bar) noexcept {
    command_bars_.set_menu_bar(std::move(menu_bar));
  }
  // Keeps the current command bar layout as the one ResetToolbars restores.
  void capture_default_toolbars() { command_bars_.capture_default_toolbars(); }
  // The command bar layout as a record, and the record applied to the command bars.
  details::toolbars_dto make_toolbars_dto() const { return command_bars_.make_toolbars_dto(); }
  void apply_toolbars_dto(const details::toolbars_dto& dto) { command_bars_.apply_toolbars_dto(dto); }
  // Offers the command to handlers, the focus chain, the active frames and its own handler.
  bool dispatch_command(WORD id, WORD code, LPARAM lparam);
  // The range of registered ids (empty: lowest > highest).
  WORD lowest_id() const noexcept { return lowest_id_; }
  WORD highest_id() const noexcept { return highest_id_; }
  // Being in range does not mean being registered, because the range can have gaps: with ids 100
  // and 200 registered, 150 passes here but fails is_registered. With the initial values 0xFFFF
  // and 0 no id passes, so an empty site needs no extra test.
  bool in_range(WORD id) const noexcept { return id >= lowest_id_ && id <= highest_id_; }
  // The command's last evaluation: visible and enabled; false when not registered.
  bool is_registered(WORD id) const noexcept { return commands_.count(id) != 0; }
  // Because this is noexcept, an item_not_found thrown by holder() and not caught inside would end
  // the program. An unregistered id has to come out as false, so it needs a lookup that does not
  // throw.
  bool can_run(WORD id) const noexcept;
  bool is_checked(WORD id) const noexcept;
  // The span looks straight into accelerators_ and owns nothing. Use it at once and do not keep it
  // across anything that refills that vector, such as a rebuild of the table.
  std::span<const ACCEL> accelerator_set() const noexcept { return accelerators_; }

 private:
  // The manager receives *this below and, as a friend, can reach private members such as the
  // visual list registry and user_toolbars. Changing those members can therefore affect it too.
  friend class command_bar_manager;

  detail::command_holder& holder(WORD id) override;
  // Use this one when the id may have gone, as it answers null; holder() is for ids that must
  // exist, since it throws for the others.
  detail::command_holder* find_holder(WORD id) noexcept override;
  std::shared_ptr<command_list_impl> list_for_id(WORD id) override;
  std::shared_ptr<vorn::toolbar::toolbar> make_toolbar_control(std::uint32_t style) override;
  // Goes through the same GetScaleFactor that customizing code calls, so toolbars and their
  // settings work with one and the same scale.
  float button_scale(bool large) const override { return GetScaleFactor(large); }
  void run_clicked_command(WORD id, HWND toolbar_parent) override;
  void execute_command(WORD id) override { ExecuteCommand(id); }
  detail::command_holder* find_command(WORD id) noexcept override { return find_holder(id); }
  // The conversion to the private base works only inside the class, which is why lists are given
  // their lookup through this helper. The pointer does not own the site, so it must not be used
  // after the site is destroyed.
  detail::command_lookup* lookup() noexcept { return this; }
  const detail::command_holder& holder(WORD id) const;
  void check_slot(std::size_t slot) const;
  void notify_subscribers(std::size_t slot, state_value value);
  void evaluate_command(detail::command_holder& h);
  bool ask_handlers(std::uint32_t priority, WORD id);
  bool ask_window(HWND window, WORD id, WORD code, LPARAM lparam);
  void collect_accelerators();
  std::shared_ptr<vis_list> add_menu(WORD id, std::shared_ptr<command_list_impl> list);
  std::shared_ptr<vis_list> add_toolbar(HWND parent, WORD id, std::shared_ptr<command_list_impl> list,
                                        std::uint32_t options);
  std::vector<std::shared_ptr<vis_list>> user_toolbars() const;
  void apply_shortcuts(const details::shortcuts_dto& dto);

  struct subscription {
    // The com_ptr holds a reference, so a subscribed listener stays alive until its entry is
    // removed. A listener that in turn owns the site has to be unsubscribed to break the cycle.
    tess::com_ptr<IStateListener> listener;
    std::uint64_t cookie;
  };

  // A slot is a position, not a key. Taking an element out of the middle would shift the later
  // ones, and slot numbers already held by callers would then mean other states.
  std::vector<state_value> states_;
  // Leads from a registered identifier to its slot. SetState, GetState and the subscription
  // methods take the slot, so the two numbers must not be mixed up.
  std::map<std::uint32_t, std::size_t> state_ids_;
  std::vector<std::vector<subscription>> subscribers_;
  // One id space serves every kind of visual list: add_toolbar refuses an id that is already taken
  // here, whatever the kind of its holder. The map shares ownership, so erasing an entry does not
  // destroy a list that someone else still holds.
  std::map<WORD, std::shared_ptr<vis_list>> vis_lists_;
  std::map<WORD, std::shared_ptr<command_list_impl>> lists_;
  // Neither the keys nor the pointers own anything. The text behind a key must outlive its entry,
  // and a holder must leave its set before commands_ frees it. The sets are ordered by address, so
  // listing by name needs a sort of its own.
  std::map<std::u16string_view, std::set<detail::command_holder*>> categories_;
  // Each entry holds a reference to its handler, which therefore lives at least until it is
  // removed from these vectors.
  std::vector<tess::com_ptr<ICommandHandler>> handlers_[4];
  std::vector<ACCEL> accelerators_;
  // Owns the holders. Each one is allocated separately and keeps its address while other commands
  // come and go, which the raw pointers in categories_ depend on.
  std::map<WORD, std::unique_ptr<detail::command_holder>> commands_;
  // Mutable so that const methods can lock it as well. A shared_mutex is not recursive: a thread
  // that holds it must not call back into a method that locks it again.
  mutable std::shared_mutex lock_;
  // Null until attach_window is called. Popup menus are opened on this window, and clicks that the
  // dispatcher does not take are sent to it.
  HWND main_window_ = nullptr;
  // Borrowed and possibly null, so test it before each use; the object must stay alive while it is
  // attached.
  const active_frames* frames_ = nullptr;
  // The two limits start crossed over, lowest at the largest WORD and highest at 0, so the first
  // id compared with them replaces both: id 300 gives the range 300 to 300.
  WORD lowest_id_ = 0xFFFF;
  WORD highest_id_ = 0;
  WORD id_counter_ = 0;
  // Points at a variable of the caller, which must stay valid for as long as the table may be
  // rebuilt.
  HACCEL* accel_slot_ = nullptr;
  details::shortcuts_dto default_shortcuts_;
  // Declared last, so it is constructed after the maps and handles above and destroyed before
  // them. Moving it up would let it exist while the members it reaches through *this do not.
  command_bar_manager command_bars_{*this};

 public:
  // Repeated here so that code which knows only the site can read the scale limits without naming
  // the manager.
  static constexpr float default_toolbar_scale = command_bar_manager::default_toolbar_scale;
  static constexpr float min_toolbar_scale = command_bar_manager::min_toolbar_scale;
  static constexpr float max_toolbar_scale = command_bar_manager::max_toolbar_scale;
};

}  // namespace vorn::commands
