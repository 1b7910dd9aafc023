// The docking host object: owns the host window, the frame tree, the clients and the auto-hide
// bars, and implements both of its faces.
#pragma once

#include <array>
#include <boost/intrusive/list.hpp>
#include <memory>
#include <unordered_map>

#include "vorn/docframe/frame_tree.hpp"
#include "vorn/docframe/guide_windows.hpp"
#include "vorn/docframe/site.hpp"
#include "vorn/docframe/slide_window.hpp"
#include "vorn/docframe/switcher.hpp"
#include "vorn/ui/host/ui_window_base.hpp"

namespace vorn::docframe::impl {

class site;

// The host window: a drawn child window of the main window.
class host_window : public vorn::details::ui_window_base<host_window> {
 public:
  explicit host_window(site& owner) : owner_(owner) {}
  void apply(vorn::details::event_result r);
  vorn::d2d::factory_holder<0, 1, 2> factories;

 private:
  site& owner_;
};

struct autohide_bar {
  std::vector<std::weak_ptr<child_frame_t>> frames;
  std::int32_t flyout_size = 300;
  rect_f rect;  // the bar's strip in host DIPs
};

class site final : public ISite, public ISiteInternal {
 public:
  explicit site(HWND parent);
  ~site();

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // ISite
  std::uint32_t get_icon_size() override;
  HWND get_hwnd() override { return window_.hwnd; }
  void refresh_metrics() override;
  void invalidate_rect(const rect_f& r) override;
  RECT to_pixels(const rect_f& r) override;
  void enable_layout(bool enable) override;
  event_list<void(client_base*)>& close_clicked() override { return context_.events.close_clicked; }
  event_list<void(client_base*)>& tab_middle_clicked() override { return context_.events.tab_middle_clicked; }
  event_list<void(client_base*, int)>& context_menu_requested() override {
    return context_.events.context_menu_requested;
  }
  event_list<int(client_base*, bool)>& tab_selecting() override { return context_.events.tab_selecting; }
  event_list<void(client_base*, bool)>& client_activation() override {
    return context_.events.client_activation;
  }
  event_list<bool(vorn::details::ui_element&)>& empty_frame_content() override {
    return context_.events.empty_frame_content;
  }
  event_list<std::u16string(std::u16string_view)>& translate_text() override {
    return context_.events.translate_text;
  }
  std::pair<frame_ref, bool> create_document_frame(std::uint32_t type) override;
  std::pair<frame_ref, bool> get_or_create_frame(std::u16string name, std::uint32_t type,
                                                 bool exclusive) override;
  frame_ref find_frame(std::u16string_view name) override;
  std::uint32_t get_document_frame_count() override;
  client_base* create_client(std::u16string name, std::u16string title, std::u16string tooltip, HWND window,
                             icon_source icon, int kind, bool visible) override;
  client_base* client_from_window(HWND window) override;
  client_base* find_client(std::u16string_view name) override;
  void close_clients(int kind) override;
  client_base* get_active_client() override { return active_; }
  void clear_visuals(bool clear) override;
  std::uint64_t count_clients(int kind) override;
  std::uint32_t get_client_count() override { return std::uint32_t(all_.size()); }
  void hide_clients(int kind) override;
  void activate_client(client_base* client) override { focus_client(static_cast<client_t*>(client)); }
  std::vector<client_base*> get_clients() override;
  std::vector<client_base*> get_clients_of_kind(int kind) override;
  void begin_switch() override { recency_frozen_ = true; }
  void end_switch(client_base* client) override;
  void show_switcher(HWND owner, std::u16string title, bool forward) override;
  vorn::nsm::details::com_ptr<vorn::nsm::details::IComponent> save_layout() override;
  HRESULT load_layout(vorn::nsm::details::IComponent* layout) override;

  // ISiteInternal
  void dock_frame_to(const std::shared_ptr<child_frame_t>& frame,
                     const std::shared_ptr<child_frame_t>& target, int side) override;
  void remove_frame(child_frame_t* frame) override;
  void start_drag_frame(child_frame_t* frame, float grab_x, float grab_y, bool now) override;
  void set_auto_hide(child_frame_t* frame, bool on) override;
  int adjust_document_frame_count(bool) override { return 0; }
  void attach_client(client_t* client, child_frame_t* frame, int index) override;
  void detach_client(client_t* client) override;
  void destroy_client(client_t* client) override;
  void toggle_floating(client_t* client) override;
  void set_client_visible(client_t* client, bool visible) override;
  void show_auto_hidden(client_t* client) override;
  void set_client_texts(client_t* client, std::optional<std::u16string> title,
                        std::optional<std::u16string> tooltip) override;
  void set_client_title_and_tooltip(client_t* client, std::u16string_view title,
                                    std::u16string_view tooltip) override;
  void set_client_title(client_t* client, std::u16string_view title) override;
  void replace_client_window(client_t* client, HWND window) override;
  client_t* next_client(client_t* client, bool forward, bool by_recency) override;
  void focus_client(client_t* client) override;
  int update(std::uint32_t flags) override;
  int set_client_icon_hash(client_t* client, std::uint32_t hash) override;
  int set_client_icon_handle(client_t* client, HICON icon) override;

  // Takes a docked or auto-hidden frame into a floating window of its own.
  void float_frame(child_frame_t* frame);
  // Ends floating or auto-hiding; unless skipped, a generated frame's one client goes home.
  void dock_back(child_frame_t* frame, bool skip_home_return);
  // The layout pass; `force` re-places frames whose rectangle did not change.
  void relayout(bool force);
  // A layout pass and redraw, or only a pending mark while layout is suspended.
  void relayout_and_redraw();

  // A drop position found by the drag hit test: 0 nothing, 1 to 4 dock on side code - 1
  // (left, top, right, bottom), 5 merge as tabs into `target`.
  struct drop_hit {
    int code = 0;
    std::shared_ptr<child_frame_t> target;
  };
  // The drop under a screen point; edge guides count only when `check_edges`.
  drop_hit hit_test(POINT screen, bool check_edges);
  // Ends a running frame drag as a lost capture: nothing is dropped.
  void end_frame_drag();
  // Guide windows 0 to 3 at the host's edges, 4 over the hover frame; the drop highlight.
  HWND guide_window(std::size_t index) const noexcept { return guides_[index]; }
  HWND highlight_window() const noexcept { return highlight_; }
  // The auto-hide flyout; null until a client is first slid out.
  slide_window* flyout() const noexcept { return flyout_.get(); }
  // The window switcher; null until first shown.
  switcher* window_switcher() const noexcept { return switcher_.get(); }
  // Closes the flyout at once, forgetting its frame and client.
  void hide_flyout();
  child_frame_t* hover_frame() const noexcept { return hover_.lock().get(); }

  // For the host's own message handlers and tests.
  frame_context& context() noexcept { return context_; }
  // Lays a title out as markup for a tab box; a title the parser refuses shows as plain text.
  text_extent measure_title(client_t& client, float box_width);
  // Chooses the built-in light or dark colours, whatever the program hands out later, and repaints.
  void set_dark(bool dark);
  node_frame_t* root() const noexcept { return root_.get(); }
  host_window& window() noexcept { return window_; }
  const std::array<autohide_bar, 4>& bars() const noexcept { return bars_; }
  rect_f dock_area() const noexcept { return dock_area_; }
  std::vector<client_base*> recency() const;
  int layout_passes() const noexcept { return layout_passes_; }
  int positioning_hint() const noexcept { return positioning_hint_; }
  // Frame names made by the host: "#" and a process-wide counter.
  static std::u16string generated_frame_name();
#ifndef NDEBUG
  void self_check() const;
#endif

 private:
  using all_list = boost::intrusive::list<client_t, boost::intrusive::base_hook<all_hook>>;
  using order_list = boost::intrusive::list<client_t, boost::intrusive::base_hook<order_hook>>;

  std::shared_ptr<child_frame_t> make_frame(std::u16string name, std::uint32_t type);
  client_t* client_of_window(HWND window);
  void detach(client_t* client);
  // Takes `frame` out of the tree, keeping the root a split with two children.
  void take_out_of_tree(child_frame_t* frame);
  // Moves the clients of an emptied generated frame home and removes it from the tree.
  void drop_generated_frame(child_frame_t* frame);
  void open_floating_window(child_frame_t* frame);
  void activation(client_t* client, bool active);
  void on_focus_path(WPARAM wparam, LPARAM lparam);
  void on_focus_leaf_change(WPARAM wparam);
  void clear_focused_look();
  void compute_metrics_for_window();
  void build_visuals();
  void build_bar_visuals(vorn::details::ui_element& root, std::size_t side);
  void create_text_formats();

  struct floating_frame_click_info;
  void create_drag_windows();
  void place_guide(std::size_t index, float cx, float cy, float size);
  void hide_drag_windows();
  POINT host_to_screen(float x, float y) const;
  // The one acceptance rule of the highlight and the drop.
  static bool accepts(const floating_frame_click_info& drag, const drop_hit& hit);
  vorn::details::event_result drag_started(floating_frame_click_info& drag);
  vorn::details::event_result drag_moved(floating_frame_click_info& drag, const vorn::d2d::point<float>& p);
  vorn::details::event_result drag_ended(floating_frame_click_info& drag, const vorn::d2d::point<float>& p,
                                         bool completed);
  void merge_frame(child_frame_t* frame, child_frame_t* target);

  void layout_bars(rect_f& area);
  int choose_auto_hide_side(const child_frame_t& frame);
  void remove_from_bars(const child_frame_t* frame);
  void unlink(client_t* client);

  std::atomic<ULONG> references_{0};
  frame_context context_;
  const frame_colors* fixed_colors_ = nullptr;  // set_dark's choice
  host_window window_;
  std::shared_ptr<node_frame_t> root_;
  all_list all_;
  order_list order_;
  client_t* active_ = nullptr;
  std::array<autohide_bar, 4> bars_;
  rect_f dock_area_;
  SIZE client_size_{0, 0};
  std::unordered_map<std::u16string, std::weak_ptr<child_frame_t>> frames_by_name_;
  std::unordered_map<HWND, client_t*> clients_by_window_;
  int positioning_hint_ = 10;
  int layout_passes_ = 0;
  bool layout_suspended_ = false;
  bool layout_pending_ = false;
  bool recency_frozen_ = false;
  std::unique_ptr<guide_geometry> guide_geometry_;
  std::array<std::unique_ptr<navigation_window>, 4> edge_guides_;
  std::unique_ptr<frame_navigation_window> frame_guide_;
  std::array<HWND, 5> guides_{};
  HWND highlight_ = nullptr;
  std::unique_ptr<slide_window> flyout_;
  std::unique_ptr<switcher> switcher_;
  std::weak_ptr<child_frame_t> hover_;
};

}  // namespace vorn::docframe::impl
