// The docking host as the main window and extensions see it (`ISite`), as its frames and
// clients see it (`impl::ISiteInternal`), and the leaf-frame view `frame_base_t` handed out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/unknown.hpp"
#include "vorn/core/settings/component.hpp"
#include "vorn/docframe/client.hpp"
#include "vorn/docframe/events.hpp"

namespace vorn::details {
// Declares three abstract faces of the docking system, plus a factory that makes the host under a
// parent window. The host class `site` implements both `ISite` and `ISiteInternal`, so calls from
// the main window and calls from frames and clients act on one shared set of frames, clients and
// layout state. Outside callers get shared pointers to leaf frames but raw pointers to clients.
// Events flow the other way, through lists that the host owns and exposes by reference.
class ui_element;
}

namespace vorn::docframe {

// The view of a leaf frame given to clients and extensions.
class frame_base_t {
 public:
  // Virtual because handles are shared as `frame_base_t`, so destroying one through this type must
  // reach the concrete frame.
  virtual ~frame_base_t() = default;
  virtual void add_client(client_base* client, int index) = 0;
  virtual void dock_beside(const std::shared_ptr<frame_base_t>& other, int side) = 0;
  virtual void dock_to(const std::shared_ptr<frame_base_t>& other, int side) = 0;
  virtual void remove() = 0;
  virtual void begin_drag(float grab_x, float grab_y, bool now) = 0;
  virtual void set_auto_hide(bool on) = 0;
  virtual std::size_t client_count(bool visible_only) const = 0;
  virtual void activate_next(bool forward) = 0;
  virtual std::uint32_t type() const = 0;
  virtual int index_of(const client_base* client) const = 0;
  virtual bool is_floating() const = 0;
  virtual client_base* active() const = 0;
};

using frame_ref = std::shared_ptr<frame_base_t>;

// A COM-style interface: its lifetime runs through AddRef and Release, and `iid` lets
// QueryInterface name it without an instance.
struct ISite : IUnknown {
  static constexpr IID iid = make_guid("{AA3C1CE6-F021-4BF9-A5F8-04B45A681AEE}");

  virtual std::uint32_t get_icon_size() = 0;
  virtual HWND get_hwnd() = 0;
  virtual void refresh_metrics() = 0;
  virtual void invalidate_rect(const rect_f& r) = 0;
  virtual RECT to_pixels(const rect_f& r) = 0;
  // While layout is suspended, a requested layout pass and redraw is only marked as pending, so a
  // batch of changes need not lay out after each one.
  virtual void enable_layout(bool enable) = 0;
  // This and the other event accessors return references into the host's own frame context, so a
  // caller must not use one after releasing its last reference to the host.
  virtual event_list<void(client_base*)>& close_clicked() = 0;
  virtual event_list<void(client_base*)>& tab_middle_clicked() = 0;
  virtual event_list<void(client_base*, int)>& context_menu_requested() = 0;
  virtual event_list<int(client_base*, bool)>& tab_selecting() = 0;
  virtual event_list<void(client_base*, bool)>& client_activation() = 0;
  virtual event_list<bool(vorn::details::ui_element&)>& empty_frame_content() = 0;
  virtual event_list<std::u16string(std::u16string_view)>& translate_text() = 0;
  virtual std::pair<frame_ref, bool> create_document_frame(std::uint32_t type) = 0;
  virtual std::pair<frame_ref, bool> get_or_create_frame(std::u16string name, std::uint32_t type,
                                                         bool exclusive) = 0;
  virtual frame_ref find_frame(std::u16string_view name) = 0;
  virtual std::uint32_t get_document_frame_count() = 0;
  // Null when the window already belongs to a client; throws std::bad_variant_access for an
  // empty icon.
  virtual client_base* create_client(std::u16string name, std::u16string title, std::u16string tooltip,
                                     HWND window, icon_source icon, int kind, bool visible) = 0;
  virtual client_base* client_from_window(HWND window) = 0;
  virtual client_base* find_client(std::u16string_view name) = 0;
  virtual void close_clients(int kind) = 0;
  // Returns the host's stored pointer, which starts as null, so callers must handle null before
  // anything has been activated.
  virtual client_base* get_active_client() = 0;
  virtual void clear_visuals(bool clear) = 0;
  virtual std::uint64_t count_clients(int kind) = 0;
  // This is the size of the host's whole client list, with no filter by kind or visibility, unlike
  // `count_clients`, which takes a kind.
  virtual std::uint32_t get_client_count() = 0;
  virtual void hide_clients(int kind) = 0;
  // The host casts the pointer straight to its own `client_t` and focuses it, so pass only clients
  // that came from this host.
  virtual void activate_client(client_base* client) = 0;
  virtual std::vector<client_base*> get_clients() = 0;
  virtual std::vector<client_base*> get_clients_of_kind(int kind) = 0;
  // Freezes the recency order through a plain flag, not a depth count: a second call before
  // `end_switch` adds nothing.
  virtual void begin_switch() = 0;
  virtual void end_switch(client_base* client) = 0;
  virtual void show_switcher(HWND owner, std::u16string title, bool forward) = 0;
  virtual vorn::nsm::details::com_ptr<vorn::nsm::details::IComponent> save_layout() = 0;
  // Applies a saved layout. A layout that fails validation changes nothing and yields
  // E_INVALIDARG.
  virtual HRESULT load_layout(vorn::nsm::details::IComponent* layout) = 0;

 protected:
  // Protected and non-virtual, so `delete` on an `ISite` pointer does not compile and holders have
  // to call Release.
  ~ISite() = default;
};

namespace impl {

class child_frame_t;
class client_t;

// Not derived from IUnknown: a pointer to this face cannot take a reference, so it keeps nothing
// alive by itself.
class ISiteInternal {
 public:
  // Drops found by the drag hit test number the sides 0 left, 1 top, 2 right, 3 bottom, one less
  // than the hit code. A hit code of 3 therefore docks on side 2, the right; code 5 merges tabs
  // instead of docking on a side.
  virtual void dock_frame_to(const std::shared_ptr<child_frame_t>& frame,
                             const std::shared_ptr<child_frame_t>& target, int side) = 0;
  virtual void remove_frame(child_frame_t* frame) = 0;
  virtual void start_drag_frame(child_frame_t* frame, float grab_x, float grab_y, bool now) = 0;
  // The host keeps four auto-hide bars that refer to their frames weakly, so being listed in a bar
  // does not keep a frame alive.
  virtual void set_auto_hide(child_frame_t* frame, bool on) = 0;
  // The document frame count follows the tree; kept for the frames' calls, it changes nothing.
  virtual int adjust_document_frame_count(bool decrement) = 0;
  virtual void attach_client(client_t* client, child_frame_t* frame, int index) = 0;
  virtual void detach_client(client_t* client) = 0;
  virtual void destroy_client(client_t* client) = 0;
  virtual void toggle_floating(client_t* client) = 0;
  virtual void set_client_visible(client_t* client, bool visible) = 0;
  // The flyout that slides clients out is created on first use, so the host's flyout pointer is
  // null until then.
  virtual void show_auto_hidden(client_t* client) = 0;
  virtual void set_client_texts(client_t* client, std::optional<std::u16string> title,
                                std::optional<std::u16string> tooltip) = 0;
  virtual void set_client_title_and_tooltip(client_t* client, std::u16string_view title,
                                            std::u16string_view tooltip) = 0;
  virtual void set_client_title(client_t* client, std::u16string_view title) = 0;
  virtual void replace_client_window(client_t* client, HWND window) = 0;
  virtual client_t* next_client(client_t* client, bool forward, bool by_recency) = 0;
  virtual void focus_client(client_t* client) = 0;
  virtual int update(std::uint32_t flags) = 0;
  virtual int set_client_icon_hash(client_t* client, std::uint32_t hash) = 0;
  virtual int set_client_icon_handle(client_t* client, HICON icon) = 0;

 protected:
  ~ISiteInternal() = default;
};

}  // namespace impl

// Creates the docking host as a child window of `parent`; the result holds one reference.
vorn::com::details::com_ptr<ISite> create_site(HWND parent);

}  // namespace vorn::docframe
