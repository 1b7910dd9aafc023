/*
 * Shows a help balloon as a layered popup window and manages its life. While the window is
 * created, build_content lays out the texts, place chooses the geometry, rebuild makes the
 * elements and render paints them into a bitmap that becomes the window. The pointer named current
 * marks the balloon on show, and a message hook uses it to start the fade on Escape or a click
 * elsewhere. Closing is posted rather than done on the spot, and on_final_message then deletes the
 * object, which its window owns once show_balloon has succeeded.
 */
#include "vorn/ui/dialogs/balloon.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/base/display_units.hpp"
#include "platform/base/thread.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/timers.hpp"
#include "quarn/error.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"
#include "vorn/ui/dialogs/progress_dialog.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/text/markup.hpp"
#include "vorn/ui/text/markup_escape.hpp"
#include "vorn/ui/theme/color_math.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace vorn::ui {
namespace {

using vorn::details::event_id;
using vorn::details::event_result;
using vorn::details::event_result_t;
using vorn::details::paint_event_t;
using vorn::details::pointer_event_t;
using windows::impl::message_record;

// Posted to the balloon: destroys its window outside every handler of its own.
constexpr UINT close_balloon_message = WM_APP + 0x3C2;
constexpr UINT_PTR timeout_timer = 0;

constexpr std::uint32_t close_text_id = 0x27CB3B23;
constexpr std::uint32_t help_text_id = 0x3871A3FA;
constexpr std::uint32_t continue_text_id = 0x11190D33;
constexpr std::uint32_t dont_display_text_id = 0xA5007602;

// Does not own the balloon. WM_CREATE sets it; replacement, the final message and the destructor
// clear it, so the hook does not reach a dead object.
balloon_window* current = nullptr;

// Turns a failed HRESULT into an exception. Success codes other than S_OK pass.
void check(HRESULT hr) {
  if (FAILED(hr)) quarn::details::throw_hresult(hr);
}

// Reacts to PM_REMOVE alone, because a message that is first peeked and then removed passes the
// hook twice. The message always goes on to the next hook, so the click or key still reaches its
// target.
LRESULT balloon_hook(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && wp == PM_REMOVE && current != nullptr)
    current->hook_message(*reinterpret_cast<const MSG*>(lp));
  return CallNextHookEx(nullptr, code, wp, lp);
}

// All metrics are zero when the layout was not built, so callers can measure without a check.
DWRITE_TEXT_METRICS metrics_of(const d2d::rich_text_layout& l) {
  DWRITE_TEXT_METRICS m{};
  if (l.layout) l.layout->GetMetrics(&m);
  return m;
}

// std::to_chars ignores the locale and writes a point as decimal separator. A decimal comma would
// be mixed up with the commas between the colour components in the markup.
void append_number(std::u16string& out, float value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// The links that `markup` holds by itself.
int count_links(std::u16string_view markup) {
  std::u16string plain;
  std::vector<markup_run> runs;
  // Links are numbered in the order in which they stand, so this count is also the index of the
  // first link appended after the text.
  parse_markup_lenient(markup, plain, runs);
  return int(std::count_if(runs.begin(), runs.end(), [](const markup_run& r) { return r.command == u'h'; }));
}

}  // namespace

balloon_window* current_balloon() noexcept { return current; }

// Prepares the window but does not create it. The balloon on show is dismissed already here, so it
// is gone even if creating the new one fails later.
balloon_window::balloon_window(HWND, std::shared_ptr<bool> show_again, balloon_params params,
                               balloon_environment environment)
    : environment_(std::move(environment)), show_again_(std::move(show_again)), params_(std::move(params)) {
  animation_ = std::make_unique<animation::impl::manager>();
  // A private colour table is filled only when the caller gave none; colors() relies on one of the
  // two being there.
  if (environment_.colors == nullptr) {
    own_colors_ = std::make_unique<theme::details::color_table>();
    theme::refresh_system_colors(own_colors_.get(), theme::theme_mode_system);
  }
  if (current != nullptr) current->replaced();
  class_parameters.class_name = u"QVX.Tarvex.Balloon.1";
  class_parameters.style = CS_SAVEBITS;
  class_parameters.cursor = LoadCursorW(nullptr, IDC_ARROW);
  window_parameters.style = WS_POPUP;
  window_parameters.ex_style = WS_EX_NOACTIVATE | WS_EX_LAYERED;
  // The real size depends on the DPI scale and the laid-out text, both known only during
  // WM_CREATE. render sets the final position and size.
  window_parameters.width = window_parameters.height = 1;
  auto table = mouse_table();
  // The scale comes first because placing uses it, and the content must be measured before it can
  // be placed. No exception may leave a window procedure, so it is stored for show_balloon, and
  // the result -1 makes window creation fail.
  table.push_back({WM_CREATE, [this](message_record& m) {
                     current = this;
                     try {
                       get_dpi_scale(hwnd, factory_.d2d_factory.get());
                       build_content();
                       place();
                       start_timer();
                       install_hook();
                       m.result = 0;
                     } catch (...) {
                       if (creation_error_ != nullptr) *creation_error_ = std::current_exception();
                       m.result = -1;
                     }
                     return true;
                   }});
  table.push_back({WM_MOUSEACTIVATE, [](message_record& m) {
                     // The click is still delivered, but the window in use keeps its activation.
                     m.result = MA_NOACTIVATE;
                     return true;
                   }});
  table.push_back({WM_TIMER, [this](message_record& m) {
                     if (m.wparam != timeout_timer) return true;
                     // A window timer repeats until killed, and a second tick would restart the
                     // fade. timed_out_ later lets the pointer bring the balloon back.
                     KillTimer(hwnd, timeout_timer);
                     timed_out_ = true;
                     fade_out();
                     return true;
                   }});
  table.push_back({WM_DESTROY, [this](message_record&) {
                     // The flag is cleared before the callback runs, so the modal section is left
                     // at most once.
                     if (std::exchange(modal_entered_, false) && environment_.leave_modal)
                       environment_.leave_modal();
                     return true;
                   }});
  // The pixels come from render, not from here. The empty paint just validates the window, as
  // Windows would otherwise keep sending WM_PAINT.
  table.push_back({WM_PAINT, [this](message_record&) {
                     PAINTSTRUCT ps;
                     BeginPaint(hwnd, &ps);
                     EndPaint(hwnd, &ps);
                     return true;
                   }});
  table.push_back({close_balloon_message, [this](message_record&) {
                     DestroyWindow(hwnd);
                     return true;
                   }});
  add_message_table(std::move(table));
}

balloon_window::~balloon_window() {
  remove_hook();
  if (current == this) current = nullptr;
  if (hwnd) {
    // Clearing the user data first keeps a window procedure that finds its object there from
    // calling into one that is half destroyed.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
  // The storyboard and the fade variable were made by the manager, so they go before it.
  storyboard_.reset();
  fade_ = {};
  animation_.reset();
}

const theme::details::color_table& balloon_window::colors() const {
  return environment_.colors != nullptr ? *environment_.colors : *own_colors_;
}

// A missing catalog or a missing string falls back to the English text. Other exceptions pass to
// the caller.
std::u16string balloon_window::catalog_text(std::uint32_t id, const char16_t* english) const {
  if (environment_.catalog != nullptr) {
    try {
      return std::u16string(get_string(*environment_.catalog, id).text);
    } catch (const no_string_exception&) {
    }
  }
  return english;
}

// Posts the request once; later calls do nothing. The window and the object stay alive until the
// message is handled, so a handler may call this and carry on.
void balloon_window::close() {
  if (hwnd == nullptr || close_posted_) return;
  close_posted_ = true;
  PostMessageW(hwnd, close_balloon_message, 0, 0);
}

// A newer balloon takes over: this one disappears at once and its window goes later, so a
// handler of this balloon that showed the newer one still runs on a live object.
void balloon_window::replaced() {
  remove_hook();
  KillTimer(hwnd, timeout_timer);
  if (storyboard_) {
    // Cleared before the cancel so that a status callback from the storyboard cannot take this for
    // a finished fade and close the balloon.
    closing_ = false;
    storyboard_->cancel();
    storyboard_.reset();
  }
  if (hwnd) ShowWindow(hwnd, SW_HIDE);
  if (current == this) current = nullptr;
  close();
}

// The last call for this window. Deletion is left out while show_balloon still holds the object,
// as when creation fails, or it would be deleted twice. Nothing may touch the object after the
// delete.
void balloon_window::on_final_message() {
  if (current == this) current = nullptr;
  remove_hook();
  drag.reset();
  if (storyboard_) storyboard_->cancel();
  storyboard_.reset();
  fade_ = {};
  animation_.reset();
  destroy();
  if (owned_by_window_) delete this;
}

// Lays out all texts and derives the sizes that place and rebuild use. It runs again when the
// Continue link brings the next balloon, so it must set each size and link index anew.
void balloon_window::build_content() {
  const auto& dwrite = factory_.dwrite_factory;
  auto body_format = create_system_font_format(hwnd, {&NONCLIENTMETRICSW::lfMessageFont, dwrite, 1.0f});
  auto title_format = create_system_font_format(hwnd, {&NONCLIENTMETRICSW::lfMessageFont, dwrite, 1.3f});
  if (!body_format || !title_format) quarn::details::throw_hresult(E_FAIL);
  // Without the icon font a multiplication sign draws the close mark.
  const auto collection = get_icon_font_collection();
  const std::u16string_view close_glyph = collection ? u"6" : u"\u00D7";
  tess::com_ptr<IDWriteTextFormat> icon_format = body_format;
  if (collection) {
    icon_format.reset();
    check(dwrite->CreateTextFormat(u"Fluent", collection.get(), DWRITE_FONT_WEIGHT(400),
                                   DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                   body_format->GetFontSize(), u"en-us", icon_format.put()));
  }
  d2d::layout_options options;
  options.vector_icons = environment_.vector_icons;

  std::u16string title = u"[[[v#[misc.helptip]# ]]] [[[b";
  // Added as a literal, so brackets in the caller's title are shown and not read as markup.
  append_markup_literal(title, params_.title);
  title += u"]]]";
  // Without a width limit the title does not wrap, and its natural width can decide the width of
  // the balloon.
  d2d::build_text_layout(title_, dwrite.get(), title, title_format.get(), tess::unbounded_extent,
                         tess::unbounded_extent, options);
  if (!title_.layout) quarn::details::throw_hresult(E_FAIL);
  const DWRITE_TEXT_METRICS tm = metrics_of(title_);
  title_height_ = tm.height;

  d2d::build_text_layout(close_glyph_, dwrite.get(), close_glyph, icon_format.get(), 500, tm.height);
  d2d::build_text_layout(help_glyph_, dwrite.get(), u"?", body_format.get(), 500, tm.height);
  if (!close_glyph_.layout || !help_glyph_.layout) quarn::details::throw_hresult(E_FAIL);
  for (auto* g : {&close_glyph_, &help_glyph_}) {
    g->layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    g->layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
  }
  const DWRITE_TEXT_METRICS cm = metrics_of(close_glyph_), hm = metrics_of(help_glyph_);
  // Both buttons share one size: twice the wider glyph and the taller height. Glyphs 8 and 6 units
  // wide give 16. The layouts then get this box as their limits, so the centred alignment set
  // above puts each glyph in the middle.
  button_ = {2 * std::max(cm.width, hm.width), std::max(cm.height, hm.height)};
  for (auto* g : {&close_glyph_, &help_glyph_}) {
    g->layout->SetMaxHeight(button_.height);
    g->layout->SetMaxWidth(button_.width);
  }
  // The title, 40 units and two close glyph widths, but at least 430. With glyphs 8 wide, a title
  // of 300 gives 356 and so 430, while a title of 500 gives 556.
  content_width_ = std::max(tm.width + 40 + 2 * cm.width, 430.0f);

  // The caller's text, then the balloon's own links; texts from the catalog are shown literally.
  const int text_links = count_links(params_.text);
  std::u16string body = params_.text + u"\n\n";
  // Link indexes follow the order in the body: the caller's links, then Continue if there is a
  // next balloon, then the link that stops the message. With two caller links and a next balloon
  // they are 0, 1, 2 and 3.
  continue_link_ = -1;
  if (params_.next) {
    body += u"[[[h";
    append_markup_literal(body, catalog_text(continue_text_id, u"Continue\u2026"));
    body += u"]]]\n\n";
    continue_link_ = text_links;
  }
  // The theme colour is written into the markup itself as four numbers, so the link gets it when
  // the text is laid out.
  const D2D1_COLOR_F& dont = colors().balloon.dontDisplay.effective;
  body += u"[[[h[[[T#[";
  const float components[4] = {dont.r, dont.g, dont.b, dont.a};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) body += u',';
    append_number(body, components[i]);
  }
  body += u"]#";
  append_markup_literal(body, catalog_text(dont_display_text_id, u"Do not display this message anymore"));
  body += u"]]]]]]";
  dont_display_link_ = text_links + (params_.next ? 1 : 0);
  // The width leaves a margin of 10 units on each side, matching the origin that rebuild gives the
  // body.
  d2d::build_text_layout(body_, dwrite.get(), body, body_format.get(), content_width_ - 20, 10000, options);
  if (!body_.layout) quarn::details::throw_hresult(E_FAIL);
  // If the combined text parsed into fewer links than counted, the indexes cannot be relied on. At
  // -1 neither matches a click, so the balloon's own links do nothing special.
  if (dont_display_link_ >= int(body_.links.size())) continue_link_ = dont_display_link_ = -1;
  // The body starts 20 units below the title height, which leaves the other 20 of the 40 as space
  // below it.
  content_height_ = tm.height + 40 + metrics_of(body_).height;
}

// Chooses the position from the measured content, then rebuilds the elements for it. The work area
// is that of the owner's monitor, since the balloon itself may not be on the right one yet.
void balloon_window::place() {
  if (!hwnd) return;
  HWND owner = GetWindow(hwnd, GW_OWNER);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(owner != nullptr ? owner : hwnd, MONITOR_DEFAULTTONEAREST), &info);
  detail::balloon_placement_input in;
  in.width = content_width_;
  in.height = content_height_;
  in.scale_x = scale_x;
  in.scale_y = scale_y;
  in.work = info.rcWork;
  in.anchor = params_.has_anchor ? &params_.anchor : nullptr;
  detail::balloon_geometry g = detail::place_balloon(in, params_.placement);
  // Without a fitting place the balloon closes instead of being shown cut off, and the previous
  // geometry is left untouched.
  if (!g.fits) {
    close();
    return;
  }
  geometry_ = g;
  rebuild();
}

// Replaces the whole element tree for the current geometry and paints it. Old elements are
// forgotten before the root is reset, so nothing keeps pointing at them. Coordinates are unscaled
// units; the render target applies the DPI scale.
void balloon_window::rebuild() {
  const detail::balloon_geometry& g = geometry_;
  forget_elements();
  reset_root({0, 0, g.width, g.height});
  auto* frame = root()->add_child({0, 0, g.width, g.height});
  frame->on_paint([this](paint_event_t& e) { paint_frame(e); }, true);
  frame->on_pointer(event_id::pointer_enter, [this](pointer_event_t& e) {
    // Once the timeout has run, moving onto the balloon stops its fade and makes it opaque again.
    // Before any timeout, a fade started by Escape or by a click elsewhere goes on.
    if (timed_out_ && storyboard_) {
      closing_ = false;
      storyboard_->cancel();
      storyboard_.reset();
      alpha_ = 255;
      e.result |= event_result_t::redraw;
    }
    KillTimer(hwnd, timeout_timer);
  });
  // The timeout starts from its full length again, however much had passed when the pointer
  // entered.
  frame->on_pointer(event_id::pointer_leave, [this](pointer_event_t&) { start_timer(); });

  const D2D1_RECT_F c = g.content;
  const float bw = button_.width, bh = button_.height, th = title_height_;
  // Stops two button widths short of the right edge, so it does not cover the help and close
  // buttons.
  auto* title = frame->add_child({c.left, c.top, c.right - 2 * bw, c.top + 20 + th});
  title->on_paint(
      [this, title](paint_event_t& e) {
        e.brush->SetColor(colors().balloon.balloon.text.effective);
        d2d::draw(title_, e.target, {title->bounds().left + 10, title->bounds().top + 10}, e.brush);
      },
      true);

  // The glyph is captured by reference and used at each later paint, so it must be a member of the
  // balloon and not a local layout.
  auto add_button = [&](const D2D1_RECT_F& r, d2d::rich_text_layout& glyph, const std::u16string& tip,
                        std::function<void()> click) {
    auto* b = frame->add_child(r);
    b->on_paint(
        [this, b, &glyph](paint_event_t& e) {
          const auto& hover = colors().defaults.hover;
          if (b->hot()) {
            e.brush->SetColor(hover.fill.effective);
            e.target->FillRectangle(b->bounds(), e.brush);
          }
          e.brush->SetColor(hover.text.effective);
          d2d::draw(glyph, e.target, {b->bounds().left, b->bounds().top}, e.brush);
        },
        true);
    b->set_text(event_result_t::redraw, true, tip);
    b->on_pointer(event_id::left_click, [click = std::move(click)](pointer_event_t&) { click(); });
  };
  std::u16string help_tip = catalog_text(help_text_id, u"Help");
  // Menu-style text such as &Help marks its access key with an ampersand, which a tooltip would
  // show as a character.
  std::erase(help_tip, u'&');
  // Help stands directly left of close, both 3 units in from the right edge. With the edge at 430
  // and buttons 16 wide they cover 395 to 411 and 411 to 427.
  add_button({c.right - 2 * bw - 3, c.top + 13, c.right - bw - 3, c.top + 16 + bh}, help_glyph_, help_tip,
             [this] {
               help::show_help_topic(help::help_file_path(), params_.help_topic);
               close();
             });
  add_button({c.right - bw - 3, c.top + 13, c.right - 3, c.top + 16 + bh}, close_glyph_,
             catalog_text(close_text_id, u"Close"), [this] { close(); });

  const D2D1_RECT_F body_bounds{c.left, c.top + 20 + th, c.right, c.bottom};
  // Painting and the link hit tests both use this origin; if they differed, clicks would miss the
  // links as drawn.
  body_origin_ = {body_bounds.left + 10, body_bounds.top};
  auto* body = frame->add_child(body_bounds);
  body->on_paint(
      [this](paint_event_t& e) {
        const auto& palette = colors();
        e.brush->SetColor(palette.balloon.balloon.text.effective);
        // An empty extra_resource means that this render has not coloured the links yet. render
        // releases it at its end because the brush belongs to that render's target. If the brush
        // cannot be made, the text is drawn all the same.
        if (!extra_resource) {
          tess::com_ptr<ID2D1SolidColorBrush> link;
          // The link colour made readable on the balloon's tinted fill.
          const D2D1_COLOR_F link_color = theme::readable_on(palette.defaults.hyperlink.effective,
                                                             palette.balloon.balloon.fill.effective);
          if (SUCCEEDED(e.target->CreateSolidColorBrush(link_color, nullptr, link.put()))) {
            body_.links_colored = false;
            d2d::apply_link_effect(body_, link.get());
            extra_resource = tess::com_ptr<IUnknown>(link.get());
          }
        }
        d2d::draw(body_, e.target, body_origin_, e.brush);
      },
      true);
  body->on_pointer(event_id::set_cursor, [this](pointer_event_t& e) {
    if (e.x - body_origin_.x >= 0 && d2d::link_at(body_, e.x - body_origin_.x, e.y - body_origin_.y) >= 0) {
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      e.set_stop_after_this();
    }
  });
  // The bounds are captured by value because they are local to rebuild while the handler lives as
  // long as the element.
  body->on_pointer(event_id::left_click,
                   [this, body_bounds](pointer_event_t& e) { link_click(e, body_bounds); });
  update_tooltip();
  render();
}

// Draws the outline as one shape, a rounded rectangle joined with the arrow when there is one.
void balloon_window::paint_frame(paint_event_t& e) {
  const detail::balloon_geometry& g = geometry_;
  ID2D1Factory* factory = factory_.d2d_factory.get();
  const auto& palette = colors().balloon.balloon;
  tess::com_ptr<ID2D1RoundedRectangleGeometry> rounded;
  check(factory->CreateRoundedRectangleGeometry({g.content, 10, 10}, rounded.put()));
  tess::com_ptr<ID2D1Geometry> shape(rounded.get());
  if (g.side != detail::balloon_side_none) {
    const D2D1_RECT_F a = g.arrow;
    const float mx = (a.left + a.right) / 2, my = (a.top + a.bottom) / 2;
    D2D1_POINT_2F p[3];
    // The point at a middle coordinate is the tip: on the left for side 0, at the top for 1, on
    // the right for 2 and at the bottom otherwise. The other two points form the base against the
    // balloon.
    switch (g.side) {
      case 0:
        p[0] = {a.left, my}, p[1] = {a.right, a.top}, p[2] = {a.right, a.bottom};
        break;
      case 1:
        p[0] = {mx, a.top}, p[1] = {a.right, a.bottom}, p[2] = {a.left, a.bottom};
        break;
      case 2:
        p[0] = {a.left, a.top}, p[1] = {a.right, my}, p[2] = {a.left, a.bottom};
        break;
      default:
        p[0] = {a.left, a.top}, p[1] = {a.right, a.top}, p[2] = {mx, a.bottom};
        break;
    }
    tess::com_ptr<ID2D1PathGeometry> triangle, combined;
    tess::com_ptr<ID2D1GeometrySink> sink;
    check(factory->CreatePathGeometry(triangle.put()));
    check(triangle->Open(sink.put()));
    sink->BeginFigure(p[0], D2D1_FIGURE_BEGIN_FILLED);
    sink->AddLine(p[1]);
    sink->AddLine(p[2]);
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    check(sink->Close());
    sink.reset();
    check(factory->CreatePathGeometry(combined.put()));
    check(combined->Open(sink.put()));
    // The union removes the edge between arrow and rectangle; drawn separately, the stroke would
    // run across the arrow's base.
    check(rounded->CombineWithGeometry(triangle.get(), D2D1_COMBINE_MODE_UNION, nullptr, 0.25f, sink.get()));
    check(sink->Close());
    shape = tess::com_ptr<ID2D1Geometry>(combined.get());
  }
  e.brush->SetColor(palette.fill.effective);
  e.target->FillGeometry(shape.get(), e.brush);
  // The stroke is centred on the outline, so it comes after the fill, which would otherwise cover
  // its inner half.
  e.brush->SetColor(palette.stroke.effective);
  e.target->DrawGeometry(shape.get(), e.brush, 1.5f);
}

// Paints the element tree into a new bitmap and hands it to the layered window together with
// position, size and opacity. Nothing happens without a window, a root or a non-empty area.
void balloon_window::render() {
  const RECT& r = geometry_.window;
  const UINT w = UINT(std::max<LONG>(r.right - r.left, 0)), h = UINT(std::max<LONG>(r.bottom - r.top, 0));
  if (!hwnd || w == 0 || h == 0 || !root_) return;
  tess::com_ptr<IWICBitmap> bitmap;
  check(factory_.wic_factory->CreateBitmap(w, h, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                                           bitmap.put()));
  // UpdateLayeredWindow expects premultiplied 32-bit colour. The DPI given here maps the unscaled
  // units of the elements to the pixels of the bitmap.
  auto props = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_DEFAULT,
      D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
      scale_x * tess::default_dpi, scale_y * tess::default_dpi);
  // Needed for the device context that is taken from this target further down.
  props.usage = D2D1_RENDER_TARGET_USAGE_GDI_COMPATIBLE;
  tess::com_ptr<ID2D1RenderTarget> target;
  check(factory_.d2d_factory->CreateWicBitmapRenderTarget(bitmap.get(), props, target.put()));
  // Runs on every way out, including exceptions, so no brush tied to this target survives into the
  // next render.
  struct release_resources {
    balloon_window* self;
    ~release_resources() {
      self->extra_resource.reset();
      self->brush.reset();
      self->render_target.reset();
    }
  } release{this};
  render_target = target;
  check(target->CreateSolidColorBrush({0, 0, 0, 1}, nullptr, brush.put()));
  apply_text_rendering(target.get(), factory_.dwrite_factory.get(), hwnd, scale_x);
  // Brushes made for an earlier target are not reused.
  for (auto* l : {&title_, &body_, &help_glyph_, &close_glyph_}) d2d::reset_render_resources(*l);
  target->BeginDraw();
  auto context = tess::query<ID2D1DeviceContext>(target.get());
  paint_event_t e(target.get(), context.get(), brush.get());
  // Holds the tree during the paint, even if a handler replaces the root.
  auto keep = root_;
  // An exception from painting waits here, because EndDraw has to follow BeginDraw before it may
  // go on. The half-painted bitmap is not put on the window.
  std::exception_ptr error;
  try {
    keep->paint(e);
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) {
    auto interop = tess::query<ID2D1GdiInteropRenderTarget>(target.get());
    HDC dc = nullptr;
    // The context is available only between BeginDraw and EndDraw and must be released before
    // EndDraw, hence the order of the calls below.
    if (interop && SUCCEEDED(interop->GetDC(D2D1_DC_INITIALIZE_MODE_COPY, &dc))) {
      POINT position{r.left, r.top}, source{0, 0};
      SIZE size{LONG(w), LONG(h)};
      // alpha_ scales the whole window on top of the alpha of the single pixels, so a fade needs
      // no change to the colours.
      BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha_, AC_SRC_ALPHA};
      UpdateLayeredWindow(hwnd, nullptr, &position, &size, dc, &source, 0, &blend, ULW_ALPHA);
      interop->ReleaseDC(nullptr);
    }
  }
  target->EndDraw();
  if (error) std::rethrow_exception(error);
  // Makes the window visible once it has its pixels, without activating it or changing the place
  // and size just set.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

// Carries out the strongest request alone, since place leads to rebuild and rebuild to render.
void balloon_window::apply(event_result r) {
  if (!hwnd) return;
  if (r.has(event_result_t::relayout)) {
    place();
  } else if (r.has(event_result_t::recreate)) {
    rebuild();
  } else if (r.has(event_result_t::redraw)) {
    render();
  }
}

// The balloon's own links are tested before the caller's callback, which therefore sees just the
// indexes of links in its own text, unless the own indexes were switched off.
void balloon_window::link_click(pointer_event_t& e, const D2D1_RECT_F& bounds) {
  if (e.x - bounds.left < 10) return;
  const int index = d2d::link_at(body_, e.x - body_origin_.x, e.y - body_origin_.y);
  if (index < 0) return;
  e.set_stop_after_this();
  if (index == dont_display_link_) {
    if (show_again_) *show_again_ = false;
    close();
  } else if (params_.next && index == continue_link_) {
    // The next parameters belong to params_, so they are moved out first. Assigning from them in
    // place would destroy the source during the assignment.
    std::unique_ptr<balloon_params> next = std::move(params_.next);
    params_ = std::move(*next);
    next.reset();
    build_content();
    // The new content has another size, so it has to be placed again. The event stops here because
    // that replaces the elements it is travelling through.
    e.result |= event_result_t::relayout;
    e.propagation |= vorn::details::propagation_stopped;
  } else if (params_.on_link) {
    // A copy keeps the function alive while it runs, even if it causes params_ to change. It
    // returns true to close the balloon.
    const auto on_link = params_.on_link;
    if (on_link(index)) close();
  }
}

// Without a timeout, or with one of zero milliseconds, the balloon stays until something else
// closes it. Setting the timer again replaces the running one because the identifier is the same.
void balloon_window::start_timer() {
  if (!hwnd || !params_.timeout) return;
  const std::uint32_t ms = timeout_milliseconds(*params_.timeout);
  if (ms != 0) SetTimer(hwnd, timeout_timer, ms, nullptr);
}

void balloon_window::fade_out() {
  if (!hwnd || !animation_) return;
  try {
    start_fade();
  } catch (...) {
    close();  // a balloon that cannot fade goes at once
  }
}

// Animates a variable from 1.0 to 0.0 in about 0.8 seconds and renders at each update. A call
// during a running fade cancels that one and begins again at full opacity.
void balloon_window::start_fade() {
  auto& manager = *animation_;
  animation::impl::variable fade{&manager, {}};
  check(manager.animation_manager->CreateAnimationVariable(1.0, fade.value.put()));
  tess::com_ptr<IUIAnimationStoryboard> storyboard;
  check(manager.animation_manager->CreateStoryboard(storyboard.put()));
  if (storyboard_) storyboard_->cancel();
  storyboard_ =
      std::make_unique<animation::impl::storyboard_t>(storyboard.get(), manager.transition_library.get());
  fade_ = std::move(fade);
  tess::com_ptr<IUIAnimationTransition> transition;
  check(manager.transition_library->CreateAccelerateDecelerateTransition(0.7999999999999999, 0.0, 0.3, 0.3,
                                                                         transition.put()));
  check(storyboard->AddTransition(fade_.value.get(), transition.get()));
  closing_ = true;
  storyboard_->update_callbacks.push_back([this](animation::impl::storyboard_t&) {
    // Turns the value into a byte, so 0.5 gives 127. The clamp keeps a value slightly outside 0 to
    // 1 from wrapping round, which would flash the balloon.
    alpha_ = std::uint8_t(std::clamp(int(fade_.get() * 255), 0, 255));
    try {
      render();
    } catch (...) {
      close();
    }
  });
  storyboard_->status_callbacks.push_back([this](animation::impl::storyboard_t&,
                                                 UI_ANIMATION_STORYBOARD_STATUS status,
                                                 UI_ANIMATION_STORYBOARD_STATUS) {
    // A cancelled storyboard does not close the balloon, and neither does one finishing after
    // closing_ was cleared.
    if (status == UI_ANIMATION_STORYBOARD_FINISHED && closing_) close();
  });
  // Attached before scheduling, so that no update or status change is missed.
  storyboard_->attach();
  check(storyboard->Schedule(manager.now(), nullptr));
}

void balloon_window::install_hook() {
  remove_hook();
  // Limited to the calling thread, so no module handle is needed. If it fails, hook_ is null and
  // remove_hook has nothing to do.
  hook_ = SetWindowsHookExW(WH_GETMESSAGE, &balloon_hook, nullptr, GetCurrentThreadId());
}

void balloon_window::remove_hook() {
  if (hook_ == nullptr) return;
  // The last error is kept because this may run in the middle of window handling, where a caller
  // could still want to read it.
  const DWORD error = GetLastError();
  UnhookWindowsHookEx(std::exchange(hook_, nullptr));
  SetLastError(error);
}

// Starts the fade when the user turns to something else. It observes messages of the whole thread,
// not just those sent to the balloon.
void balloon_window::hook_message(const MSG& msg) {
  switch (msg.message) {
    case WM_KEYDOWN:
      if (msg.wParam == VK_ESCAPE) fade_out();
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN: {
      POINT pt{};
      GetCursorPos(&pt);
      RECT r{};
      // If the rectangle cannot be read it counts as empty, so any click is taken as outside.
      // Right and bottom edges are exclusive.
      if (!GetWindowRect(hwnd, &r)) r = {};
      if (pt.x < r.left || pt.x >= r.right || pt.y < r.top || pt.y >= r.bottom) fade_out();
      break;
    }
    case WM_ACTIVATEAPP:
      if (msg.wParam == 0 && DWORD(msg.lParam) != GetCurrentThreadId()) fade_out();
      break;
    default:
      break;
  }
}

// Returns true once the window exists and owns the balloon. A null or false show_again means the
// user does not want the message, and nothing is done, not even entering the modal section.
bool show_balloon(std::shared_ptr<bool> show_again, HWND owner, balloon_params params,
                  balloon_environment environment) {
  if (!show_again || !*show_again) return false;
  bool entered = false;
  if (params.modal && environment.enter_modal) {
    environment.enter_modal();
    entered = true;
  }
  // Copied before the environment is moved into the balloon, as it is needed after a failure.
  const std::function<void()> leave = environment.leave_modal;
  std::exception_ptr error;
  try {
    auto balloon = std::make_unique<balloon_window>(owner, std::move(show_again), std::move(params),
                                                    std::move(environment));
    // Points at a local variable, so it is reset right after creation; the balloon outlives this
    // function.
    balloon->creation_error_ = &error;
    HWND window = balloon->create(owner);
    balloon->creation_error_ = nullptr;
    if (window != nullptr && balloon->hwnd != nullptr) {
      // From here the window leaves the modal section when it is destroyed.
      balloon->modal_entered_ = std::exchange(entered, false);
      balloon->owned_by_window_ = true;
      // From here on_final_message deletes the object, so the unique pointer has to let go of it.
      balloon.release();
      return true;
    }
  } catch (...) {
    // An error stored during WM_CREATE is the real cause and is kept over one that follows from
    // it.
    if (!error) error = std::current_exception();
  }
  // entered is still true only if the window did not take over the duty, so the section is left
  // exactly once on either path.
  if (entered && leave) leave();
  if (error) std::rethrow_exception(error);
  return false;
}

// Closes without a fade, through the same posted message as the close button.
void close_current_balloon() {
  if (current != nullptr) current->close();
}

}  // namespace vorn::ui
