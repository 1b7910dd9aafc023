// The "Devices" tool pane: a child window ("qvx.vuvurizo.devices") that the shell docks, with
// the "DevicesToolbar" above a list view of one row per serial port of the device tree: the
// class icon and "COM<n>", animated while a terminal session runs on the port (only while the
// list can be seen, redrawing the icons alone), and the
// device's friendly name. It keeps the session command states, runs SessionStart, SessionStop
// and SessionEdit on the selected row, opens "DevicesMenu", starts or brings forward a session
// on Enter and on a double-click. UI thread only.
#pragma once

#include <array>
#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/random_access_index.hpp>
#include <boost/multi_index_container.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "valdrin/outside/interfaces.hpp"
#include "valdrin/pane/vector_icons.hpp"
#include "vintrop/commands/command_site.hpp"
#include "vintrop/sites/general/dockable_site.hpp"
#include "vorn/listview/control/listview.hpp"
#include "vorn/ui/text/markup_objects.hpp"

namespace valdrin {

namespace detail {
class pane_layout;
}

namespace lv = vorn::windows::new_controls::listview::impl;
using markup_key_type = vorn::markup_object_table::key_type;
using vorn::com::details::com_ptr;

// A node's class icon and what keeps it alive.
struct raster_icon_ref {
  HICON icon = nullptr;
  std::shared_ptr<properties::base> holder;
};

class device_pane {
 public:
  using node_ptr = std::shared_ptr<tree::device_tree_node>;
  // The "PortName" of a device instance (nothing when it has none); 0 or the error of the
  // device calls that failed.
  using port_name_reader =
      std::function<std::uint32_t(std::uint32_t dev_inst, std::optional<std::u16string>& name)>;
  // The class icon a node carries (none: a null icon).
  using icon_reader = std::function<raster_icon_ref(tree::device_tree_node& node)>;

  static constexpr const char16_t* class_name = u"qvx.vuvurizo.devices";
  static constexpr std::uint32_t client_icon = 0xD6755E46u;
  static constexpr int toolbar_id = 226, list_id = 227;
  static constexpr UINT animation_period_ms = 500;
  static constexpr std::array<std::uint32_t, 4> animation_frames = {0x4FF9426Eu, 0x4EF940DBu, 0x4DF93F48u,
                                                                    0x54F94A4Du};

  // `client` is told of sessions while the window exists (it is the extension).
  explicit device_pane(vuvurizo::IVuvurizoClient* client);
  ~device_pane();
  device_pane(const device_pane&) = delete;
  device_pane& operator=(const device_pane&) = delete;

  void set_command_site(vorn::commands::ICommandSiteEx* site) { command_site_ = site; }
  // The application's colours for the list (the shell's current table); again after each change
  // of the theme or the colours. Null keeps the list's own light table.
  void set_colors(const vorn::theme::details::color_table* table);
  void set_port_name_reader(port_name_reader reader) { read_port_name_ = std::move(reader); }
  void set_icon_reader(icon_reader reader) { read_icon_ = std::move(reader); }
  // Runs after the window is made to fill the rows (the device enumeration's refresh).
  void set_refresh(std::function<void()> refresh) { refresh_ = std::move(refresh); }

  // Registers the window class, creates the (hidden) pane window as a child of `parent` and
  // hands it to the docking site with its name, title and icon when a site is given.
  HWND create(IDockableSite* site, HWND parent, std::u16string title);
  HWND hwnd() const noexcept { return hwnd_; }

  // Rows. add_row gives 0 or the error of the device calls; a node without DevInst throws
  // properties::no_property_error.
  std::uint32_t add_row(const node_ptr& node);
  // The row goes; a session on its port ends as one whose device was removed.
  void remove_row(tree::device_tree_node* node);
  // The session mark of the node came (removed false) or went.
  void update_row(tree::device_tree_node* node, bool removed);
  void update_command_states();
  // Runs SessionStart, SessionStop or SessionEdit on the selected row; false for other ids.
  bool execute_command(WORD command);
  // Fills the records of `count` columns from `first` of `row`.
  bool row_markup(std::uint64_t row, std::uint32_t first, lv::cell_text_record* records, std::size_t count);
  // Acts on a left double-click; otherwise gives back the kind's bits 1 and 8.
  std::int32_t on_row_activated(std::uint64_t row, std::int32_t kind);
  bool on_key(const lv::key_message& key);
  // `point` in screen coordinates, or (-1, -1) from the keyboard.
  void on_context_menu(POINT point);
  void on_animation_timer(WPARAM id);

  // State, for the extension and tests.
  std::size_t row_count() const noexcept { return rows_.size(); }
  node_ptr row_node(std::uint64_t row) const;
  // The selected row's node; null without a selection in range.
  node_ptr selected_node();
  const std::vector<tree::device_tree_node*>& running_nodes() const noexcept { return running_; }
  int current_frame() const noexcept { return animation_.current; }
  std::uint32_t frame_icon() const noexcept;
  bool timer_running() const noexcept { return timer_running_; }
  lv::listview_control& list() noexcept { return list_; }
  HWND toolbar() const noexcept { return toolbar_; }
  // The point at which the keyboard's context menu opens (list view client coordinates).
  POINT keyboard_menu_point() const;

 private:
  struct animation_state {
    int first = 0, last = 3, count = 4, current = 0;
    bool forward = true, ping_pong = false;
  };
  // Rows are found by their node's address.
  struct node_address {
    using result_type = tree::device_tree_node*;
    result_type operator()(const node_ptr& node) const noexcept { return node.get(); }
  };
  using rows_type = boost::multi_index_container<
      node_ptr, boost::multi_index::indexed_by<boost::multi_index::random_access<>,
                                               boost::multi_index::hashed_unique<node_address>>>;

  static LRESULT window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
  void on_create();
  void on_destroy();
  markup_key_type icon_key(tree::device_tree_node& node);
  void start_session(const node_ptr& node);
  void stop_session(tree::device_tree_node& node);
  com_ptr<vuvurizo::IVuvurizoSessions> sessions() const;
  void drop_running(tree::device_tree_node* node);
  // Whether the list can be seen: shown, in a window that is not minimized nor on another
  // workspace.
  bool list_shown() const;
  static LRESULT list_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                DWORD_PTR self);

  vuvurizo::IVuvurizoClient* client_;
  vorn::commands::ICommandSiteEx* command_site_ = nullptr;
  const vorn::theme::details::color_table* colors_ = nullptr;
  port_name_reader read_port_name_;
  icon_reader read_icon_;
  std::function<void()> refresh_;
  HWND hwnd_ = nullptr;
  HWND toolbar_ = nullptr;
  std::unique_ptr<detail::pane_layout> layout_;
  lv::listview_control list_;
  vector_icons icons_;
  vorn::markup_object_table objects_;
  std::map<HICON, markup_key_type> icon_keys_;
  std::vector<std::shared_ptr<properties::base>> icon_holders_;
  rows_type rows_;
  std::vector<tree::device_tree_node*> running_;
  animation_state animation_;
  bool timer_running_ = false;
  bool resting_ = false;  // the timer stopped while the list could not be seen
};

}  // namespace valdrin
