// The binary tree of docking frames: splits (`node_frame_t`) with a draggable separator, and
// tabbed leaves (`child_frame_t`) holding an ordered list of clients of which one is shown.
// Geometry is in DIPs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/docframe/client.hpp"
#include "vorn/docframe/frame_context.hpp"
#include "vorn/docframe/layout_component.hpp"
#include "vorn/docframe/site.hpp"

namespace vorn::docframe::impl {

enum class frame_state_t : std::int32_t { docked = 0, floating = 1, auto_hidden = 2 };

// Frame type bits.
inline constexpr std::uint32_t frame_type_document = 1;
inline constexpr std::uint32_t frame_type_tool = 2;
inline constexpr std::uint32_t frame_type_document_tabs = 4;

class node_frame_t;
class child_frame_t;
class floating_window;

// Keys of one saved layout: 1, 2, 3 ... in the order objects are first met, so equal layouts
// save to equal bytes.
class layout_keys {
 public:
  std::uint64_t key_of(const void* object) {
    auto [it, added] = keys_.try_emplace(object, next_);
    if (added) ++next_;
    return it->second;
  }

 private:
  std::unordered_map<const void*, std::uint64_t> keys_;
  std::uint64_t next_ = 1;
};

// Frames of a layout being loaded, by their saved key (first registration wins).
using frame_key_map = std::unordered_map<std::uint64_t, std::shared_ptr<child_frame_t>>;

class frame_t {
 public:
  explicit frame_t(frame_context* context, node_frame_t* parent = nullptr)
      : parent(parent), context(context) {}
  virtual ~frame_t() = default;
  frame_t(const frame_t&) = delete;
  frame_t& operator=(const frame_t&) = delete;

  node_frame_t* parent;
  std::u16string name;
  frame_context* context;

  virtual bool is_leaf() const { return false; }
  virtual child_frame_t* find_by_name(std::u16string_view n) = 0;
  virtual bool is_hidden() const = 0;
  virtual bool has_visible_clients() const = 0;
  // Lays the frame out in `r`; the number of windows it positioned.
  virtual int place(const rect_f& r, bool force) = 0;
  virtual child_frame_t* frame_at(float x, float y) = 0;
  // Builds the frame's elements under `parent`: separators of splits, headers and tab strips
  // of leaves.
  virtual void create_visuals(vorn::details::ui_element& parent, frame_state_t state) = 0;
  virtual frame_dto save(layout_keys& keys) const = 0;
  virtual void restore(bool after_load) = 0;
  virtual void collect_clients(std::vector<client_dto>& out, layout_keys& keys) const = 0;
  virtual void refresh_visible() = 0;
  // Every leaf of the subtree, first child before second.
  virtual void for_each_leaf(const std::function<void(child_frame_t&)>& fn) = 0;

#ifndef NDEBUG
  // Checks parent links and the leaves' list invariants; aborts on a fault.
  virtual void self_check() const = 0;
#endif
};

// Builds a frame subtree from its record; leaves are entered into `keys`.
std::shared_ptr<frame_t> build_frame(const frame_dto& record, frame_context* context, node_frame_t* parent,
                                     frame_key_map& keys);
// Builds the splits of a split record (its chain included). A split that lacks a child gives
// way to the other one, except the outermost when `keep_outermost` (the root) is set.
std::shared_ptr<frame_t> build_split(const split_frame_dto& record, frame_context* context,
                                     frame_key_map& keys, bool keep_outermost);

class node_frame_t final : public frame_t, public std::enable_shared_from_this<node_frame_t> {
 public:
  node_frame_t(frame_context* context, node_frame_t* parent, std::shared_ptr<frame_t> left,
               std::shared_ptr<frame_t> right, bool horizontal);

  std::shared_ptr<frame_t> left;
  std::shared_ptr<frame_t> right;
  float separator = 0.5f;
  rect_f rect;
  bool horizontal;

  static constexpr float min_separator = 0.1f;
  static constexpr float max_separator = 0.9f;

  child_frame_t* find_by_name(std::u16string_view n) override;
  bool is_hidden() const override;
  bool has_visible_clients() const override;
  int place(const rect_f& r, bool force) override;
  child_frame_t* frame_at(float x, float y) override;
  void create_visuals(vorn::details::ui_element& parent, frame_state_t state) override;
  frame_dto save(layout_keys& keys) const override;
  void restore(bool after_load) override;
  void collect_clients(std::vector<client_dto>& out, layout_keys& keys) const override;
  void refresh_visible() override;
  void for_each_leaf(const std::function<void(child_frame_t&)>& fn) override;
#ifndef NDEBUG
  void self_check() const override;
#endif

  // The separator bar while both children are shown, else empty.
  rect_f separator_rect() const noexcept;
  // One step of a separator drag with the pointer at (x, y) host DIPs; the separator is clamped
  // to 0.1 ... 0.9. Returns the event result flags (re-create, dragging, re-layout).
  std::uint32_t drag_separator(float x, float y) noexcept;
  // Takes `child` out; see the implementation for who takes the split's place.
  std::shared_ptr<frame_t> remove_child(frame_t* child);
  // Puts `replacement` into the slot that holds `child`.
  void replace_child(frame_t* child, std::shared_ptr<frame_t> replacement);
};

class child_frame_t final : public frame_t,
                            public frame_base_t,
                            public std::enable_shared_from_this<child_frame_t> {
 public:
  child_frame_t(frame_context* context, node_frame_t* parent, std::u16string name, std::uint32_t type);
  ~child_frame_t() override;

  std::vector<client_t*> clients;
  std::vector<client_t*> visible_clients;
  frame_state_t state = frame_state_t::docked;
  std::uint32_t autohide_mode = 0;
  std::uint32_t frame_type;
  std::int32_t active_client = -1;
  bool layout_dirty = false;
  bool focused = false;
  rect_f last_floating_position;
  // The window while the frame floats.
  std::unique_ptr<floating_window, void (*)(floating_window*)> window{nullptr, nullptr};
  rect_f frame_rect, client_rect, header_rect, close_button_rect, autohide_button_rect, tab_strip_rect,
      border_rect;

  bool is_leaf() const override { return true; }
  child_frame_t* find_by_name(std::u16string_view n) override;
  bool is_hidden() const override;
  bool has_visible_clients() const override { return !visible_clients.empty(); }
  int place(const rect_f& r, bool force) override;
  child_frame_t* frame_at(float x, float y) override;
  void create_visuals(vorn::details::ui_element& parent, frame_state_t state) override;
  frame_dto save(layout_keys& keys) const override;
  void restore(bool after_load) override;
  void collect_clients(std::vector<client_dto>& out, layout_keys& keys) const override;
  void refresh_visible() override;
  void for_each_leaf(const std::function<void(child_frame_t&)>& fn) override { fn(*this); }
#ifndef NDEBUG
  void self_check() const override;
#endif

  void load(const leaf_frame_dto& record);

  // The view handed out: each operation goes to the host.
  void add_client(client_base* client, int index) override;
  void dock_beside(const std::shared_ptr<frame_base_t>& other, int side) override;
  void dock_to(const std::shared_ptr<frame_base_t>& other, int side) override;
  void remove() override;
  void begin_drag(float grab_x, float grab_y, bool now) override;
  void set_auto_hide(bool on) override;
  std::size_t client_count(bool visible_only) const override {
    return visible_only ? visible_clients.size() : clients.size();
  }
  std::uint32_t type() const override { return frame_type; }
  int index_of(const client_base* c) const override { return index_of(static_cast<const client_t*>(c)); }
  bool is_floating() const override { return state == frame_state_t::floating; }

  bool is_document_frame() const noexcept { return frame_type & frame_type_document; }
  bool is_document_style() const noexcept {
    return frame_type & (frame_type_document | frame_type_document_tabs);
  }
  bool is_auto_hidden() const noexcept { return state == frame_state_t::auto_hidden; }
  bool has_header() const noexcept { return !is_floating() && !is_document_frame(); }
  bool has_tab_strip() const noexcept;
  client_t* active() const noexcept override;
  int index_of(const client_t* c) const noexcept;

  void append_client(client_t* c);
  // Inserts at visible position `index`; a negative or too large index appends.
  void insert_client(client_t* c, int index);
  // Takes the client out of the tabs (it stays in `clients`).
  void hide_client(client_t* c);
  // Removes the client from both lists.
  void remove_client(client_t* c);
  // Selects tab `index` (clamped to the last tab; negative does nothing). True when the tabs
  // were reordered to bring the tab into view.
  bool select_client(int index);
  void activate_next(bool forward) override;
  void mark_changed() noexcept { layout_dirty = true; }
  // Recomputes every visible tab's width, lowering the widest tabs only as far as needed; a
  // frame on an auto-hide bar gives each tab its whole title.
  void layout_tabs();

  // Largest number of rounds of tab levelling.
  static constexpr int max_levelling_rounds = 64;
  static constexpr float unlimited_tab_width = 10000.0f;

 private:
  void create_header(vorn::details::ui_element& frame_element);
  void create_document_strip(vorn::details::ui_element& parent);
  void create_tool_strip(vorn::details::ui_element& parent);
  void init_tab_events(vorn::details::ui_element& tab, int index);
  std::u16string fixed_text(std::u16string_view text) const;
  void show_active_window();
  void clamp_active() noexcept;
};

}  // namespace vorn::docframe::impl
