// The retained tree of UI elements that every owner-drawn control keeps: rectangles in window
// DIPs with children, a tooltip text and handlers per event, with pointer dispatch (preview on
// the way down, handlers on the way back up), the enter and leave walks and painting.
#pragma once

#include <cstdint>
#include <functional>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/d2d_render_target.hpp"

namespace vorn::details {

enum class event_id : std::uint32_t {
  set_cursor = 0,
  pointer_move = 1,
  pointer_enter = 2,
  pointer_leave = 3,
  left_down = 4,
  left_up = 5,
  left_click = 6,
  left_double_click = 7,
  middle_down = 8,
  middle_up = 9,
  middle_click = 10,
  right_down = 11,
  right_up = 12,
  right_click = 13,
  paint = 14,
};

enum class event_result_t : std::uint32_t {
  none = 0,
  recreate = 0x1,
  dragging = 0x2,
  relayout = 0x4,
  redraw = 0x8,
  not_handled = 0x10,
};

// A 32-bit set of enum bits.
template <class E>
class flags {
 public:
  constexpr flags() = default;
  constexpr flags(E e) : bits_(static_cast<std::uint32_t>(e)) {}
  constexpr explicit flags(std::uint32_t bits) : bits_(bits) {}
  constexpr bool has(E e) const { return (bits_ & static_cast<std::uint32_t>(e)) != 0; }
  constexpr flags& operator|=(flags o) {
    bits_ |= o.bits_;
    return *this;
  }
  constexpr void clear(E e) { bits_ &= ~static_cast<std::uint32_t>(e); }
  constexpr std::uint32_t bits() const { return bits_; }
  friend constexpr flags operator|(flags a, flags b) { return flags(a.bits_ | b.bits_); }
  friend constexpr bool operator==(flags, flags) = default;

 private:
  std::uint32_t bits_ = 0;
};
using event_result = flags<event_result_t>;

class ui_element;

// Propagation bits of an event.
inline constexpr std::uint8_t propagation_stopped = 1;
inline constexpr std::uint8_t propagation_stop_after_this = 2;

struct event_t {
  virtual ~event_t() = default;
  virtual bool hit_test(const ui_element& element) const = 0;

  std::uint32_t target_state = 0;  // 0 no target yet, 1 target found
  event_result result{event_result_t::not_handled};
  ui_element* target = nullptr;
  std::uint8_t propagation = 0;

  bool stopped() const { return (propagation & propagation_stopped) != 0; }
  bool stop_after_this() const { return (propagation & propagation_stop_after_this) != 0; }
  void set_stop_after_this() { propagation |= propagation_stop_after_this; }
};

struct pointer_event_t : event_t {
  pointer_event_t(float x, float y) : x(x), y(y) {}
  bool hit_test(const ui_element& element) const override;
  float x, y;
};

struct paint_event_t : event_t {
  paint_event_t(ID2D1RenderTarget* target, ID2D1DeviceContext* context, ID2D1SolidColorBrush* brush)
      : target(target), context(context), brush(brush) {}
  bool hit_test(const ui_element&) const override { return true; }
  ID2D1RenderTarget* target;
  ID2D1DeviceContext* context;
  ID2D1SolidColorBrush* brush;
  D2D1_RECT_F rect{};
};

// Handlers of ids 0..13 get the pointer event, of id 14 the paint event (as event_t&, cast by
// the helpers below).
using element_handler = std::function<void(event_t&)>;

class ui_element {
 public:
  using pmr_string =
      std::basic_string<char16_t, std::char_traits<char16_t>, std::pmr::polymorphic_allocator<char16_t>>;

  ui_element(std::pmr::memory_resource* resource, const D2D1_RECT_F& bounds);
  ~ui_element();
  ui_element(const ui_element&) = delete;
  ui_element& operator=(const ui_element&) = delete;

  ui_element* add_child(const D2D1_RECT_F& bounds);
  // Replaces the tooltip text and appends enter and leave handlers that OR `result` into the
  // event and, when `stop`, end the walk at this element.
  ui_element& set_text(event_result result, bool stop, std::u16string_view text);
  void on(event_id id, element_handler handler);
  void on_preview(event_id id, element_handler handler);
  // Typed helpers.
  void on_pointer(event_id id, std::function<void(pointer_event_t&)> handler);
  void on_paint(std::function<void(paint_event_t&)> handler, bool before_children = false);

  void dispatch(event_id id, event_t& event);
  void dispatch_pointer_enter(event_t& event);
  void dispatch_pointer_leave(event_t& event);
  void paint(paint_event_t& event);
  void clear();

  const D2D1_RECT_F& bounds() const { return bounds_; }
  D2D1_RECT_F clip{};
  std::uint64_t id() const { return id_; }
  ui_element* parent() const { return parent_; }
  const pmr_string& text() const { return text_; }
  bool hot() const { return hot_; }
  bool has_handler(event_id id) const { return handlers_.count(static_cast<std::uint32_t>(id)) != 0; }
  std::size_t handler_count(event_id id) const;
  // Children in insertion order.
  template <class F>
  void for_each_child(F&& f) const {
    if (!first_child_) return;
    const ui_element* c = first_child_;
    do {
      f(*c);
      c = c->next_;
    } while (c != first_child_);
  }
  // Invariants of the child ring and parent links; true when they hold.
  bool self_check() const;

 private:
  using handler_vector = std::pmr::vector<element_handler>;
  using handler_map = std::pmr::unordered_map<std::uint32_t, handler_vector>;
  void walk(event_id id, event_t& event, bool entering);

  ui_element* next_ = this;
  ui_element* prev_ = this;
  std::pmr::memory_resource* resource_;
  D2D1_RECT_F bounds_;
  std::uint64_t id_;
  ui_element* first_child_ = nullptr;
  handler_map preview_handlers_;
  handler_map handlers_;
  ui_element* parent_ = nullptr;
  pmr_string text_;
  bool hot_ = false;
};

// FNV-1a 64 over the bytes of `data`.
std::uint64_t fnv1a64(const void* data, std::size_t size) noexcept;

}  // namespace vorn::details
