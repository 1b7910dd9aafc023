/*
 * Shows a modal box with a logo and marked-up text, both drawn with Direct2D over the areas of
 * placeholder controls, and reads the version that goes into the text. Initialisation measures the
 * controls in DIPs, decodes the logo and lays out the text; painting creates the objects tied to
 * the render target when they are missing. Those can be dropped at any time and return with the
 * next paint, while the factories, decoded logo and layout stay. Mouse messages are mapped back
 * through the same scale to find links.
 */
#include "valdrin/dialogs/about_dialog.hpp"

#include "platform/base/resource.hpp"
#include "platform/base/version_info.hpp"
#include "platform/gfx/d2d_factory.hpp"
#include "platform/gfx/wic_imaging.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"
#include "valdrin/companion_tools.hpp"
#include "valdrin/module.hpp"
#include "valdrin/page_reports.hpp"
#include "valdrin/strings.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/core/text/format.hpp"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/host/color_table.hpp"
#include "vorn/ui/host/d2dsupport.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/text/markup_escape.hpp"
#include "vorn/ui/text/rich_text_layout.hpp"
#include "vorn/ui/theme/dark_mode.hpp"

namespace valdrin {
namespace {

using tess::com_ptr;
using vorn::windows::impl::message_record;

constexpr int logo_rect_id = 1017;
constexpr int text_rect_id = 1018;
constexpr int reserved_rect_id = 1019;
constexpr std::uint32_t caption_text = 0x8988ED8Cu;
constexpr std::uint32_t about_markup = 0xDDE189C9u;

class about_dialog : public vorn::windows::impl::dialog<about_dialog, about_dialog_id>,
                     public vorn::d2d::d2dsupport<about_dialog> {
 public:
  explicit about_dialog(std::u16string caption, std::u16string text)
      : caption_(std::move(caption)), text_(std::move(text)) {
    // The single-threaded factory does no locking of its own, so its objects must stay on the
    // dialog's thread.
    D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, d2d_factory_.put());
    dwrite_factory_ = vorn::d2d::get_dwrite_factory(true);
    tess::gfx::create_imaging_factory(wic_factory_.put());
    const UINT process_command = vorn::QVX_WM_PROCESSCOMMAND;
    add_message_table({
        {WM_INITDIALOG,
         [this](message_record& m) {
           initialise();
           m.result = TRUE;
           // TRUE as the result of WM_INITDIALOG lets the system set the initial focus.
           return true;
         }},
        {WM_PAINT, [this](message_record&) { return paint(); }},
        {WM_ERASEBKGND,
         [this](message_record& m) {
           // Reports the background as erased; paint clears the whole target itself, which avoids
           // flicker.
           m.result = 1;
           return true;
         }},
        {WM_SETCURSOR, [this](message_record& m) { return on_set_cursor(m); }},
        {WM_LBUTTONDOWN, [this](message_record& m) { return on_click(m); }},
        {WM_DPICHANGED,
         [this](message_record&) {
           // Dropped before initialise replaces the layout and the decoded logo: the bitmap made
           // for the old size would otherwise be kept, as paint creates one only when there is
           // none.
           drop_device_objects();
           initialise();
           InvalidateRect(hwnd, nullptr, FALSE);
           // Returns false, as the other handlers do when they decline a message.
           return false;
         }},
        {WM_COMMAND, [this](message_record& m) { return on_command(LOWORD(m.wparam)); }},
        {process_command, [this](message_record& m) { return on_command(LOWORD(m.wparam)); }},
    });
  }
  ~about_dialog() { drop_device_objects(); }
  about_dialog(const about_dialog&) = delete;
  about_dialog& operator=(const about_dialog&) = delete;

  // For tests: the rectangles in DIPs and the layout.
  const vorn::d2d::rich_text_layout& layout() const { return layout_; }

 private:
  // The scale comes first because control_rect divides by it, and the text rectangle must be known
  // before the layout is built to its size. Runs again after a DPI change.
  void initialise() {
    get_dpi_scale(hwnd, d2d_factory_.get());
    logo_rect_ = control_rect(logo_rect_id);
    text_rect_ = control_rect(text_rect_id);
    reserved_rect_ = control_rect(reserved_rect_id);
    load_logo();
    if (!caption_.empty()) SetWindowTextW(hwnd, caption_.c_str());
    build_layout();
  }

  // Converts the control's screen pixels to client DIPs: at a scale of 1.5, client pixels 30 to
  // 330 become 20 to 220. A missing control gives an empty rectangle.
  D2D1_RECT_F control_rect(int id) const {
    RECT r{};
    if (!GetWindowRect(GetDlgItem(hwnd, id), &r)) return {};
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ScreenToClient(hwnd, &tl);
    ScreenToClient(hwnd, &br);
    return {float(tl.x) / scale_x, float(tl.y) / scale_y, float(br.x) / scale_x, float(br.y) / scale_y};
  }

  // The logo scaled to its control's pixel size, premultiplied BGRA.
  void load_logo() {
    // Cleared first, so that a failure further down leaves no logo and the dialog is painted
    // without it.
    logo_source_.reset();
    if (!wic_factory_) return;
    HMODULE module = module_handle();
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(about_logo_id), u"PNG");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    // Resource memory stays mapped as long as the module is loaded and is not freed. The WIC
    // stream reads it in place without a copy.
    const auto* bytes = static_cast<const BYTE*>(loaded ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) return;
    com_ptr<IWICStream> stream;
    com_ptr<IWICBitmapDecoder> decoder;
    com_ptr<IWICBitmapFrameDecode> frame;
    com_ptr<IWICBitmapScaler> scaler;
    com_ptr<IWICFormatConverter> converter;
    // Only the size is used, so screen coordinates will do. It is in pixels, not DIPs, so the logo
    // is scaled once to its final size; the minimum of 1 is there because the scaler refuses a
    // zero size.
    RECT r{};
    GetWindowRect(GetDlgItem(hwnd, logo_rect_id), &r);
    if (FAILED(wic_factory_->CreateStream(stream.put())) ||
        FAILED(stream->InitializeFromMemory(bytes, SizeofResource(module, found))) ||
        FAILED(wic_factory_->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnLoad,
                                                     decoder.put())) ||
        FAILED(decoder->GetFrame(0, frame.put())) || FAILED(wic_factory_->CreateBitmapScaler(scaler.put())) ||
        FAILED(scaler->Initialize(frame.get(), UINT(std::max<LONG>(1, r.right - r.left)),
                                  UINT(std::max<LONG>(1, r.bottom - r.top)),
                                  WICBitmapInterpolationModeHighQualityCubic)) ||
        FAILED(wic_factory_->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(scaler.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                     nullptr, 0.0, WICBitmapPaletteTypeCustom)))
      return;
    // WIC objects hold references to their sources, so the stream, decoder and scaler may leave
    // scope here. Pixels are decoded when they are asked for.
    logo_source_ = com_ptr<IWICBitmapSource>(converter.get());
  }

  void build_layout() {
    // Emptied first: without a format or a DirectWrite factory the layout stays empty, and paint
    // and link_under then skip the text.
    layout_ = {};
    auto format =
        vorn::ui::create_system_font_format(hwnd, {&NONCLIENTMETRICSW::lfMessageFont, dwrite_factory_, 1.0f});
    if (!format || !dwrite_factory_) return;
    // Set after the reset above, which clears it, and before the text is laid out.
    layout_.imaging_factory = wic_factory_;
    vorn::d2d::build_text_layout(layout_, dwrite_factory_.get(), text_, format.get(),
                                 text_rect_.right - text_rect_.left, text_rect_.bottom - text_rect_.top);
  }

  // Looked up at each paint, so a switch between light and dark shows at the next one.
  const vorn::theme::details::color_table& colours() const {
    return vorn::theme::is_dark_window(hwnd) ? vorn::theme::dark_mode_colors()
                                             : vorn::theme::details::light_color_table();
  }

  bool paint() {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even without a render target: they validate the window, and
    // without that WM_PAINT would keep coming.
    BeginPaint(hwnd, &ps);
    if (!render_target)
      render_target = com_ptr<ID2D1RenderTarget>(
          create_render_target(d2d_factory_.get(), dwrite_factory_.get(), hwnd).get());
    if (render_target) {
      // The bitmap belongs to this render target, so it is made again from the decoded source
      // after a target has been dropped.
      if (!logo_ && logo_source_) render_target->CreateBitmapFromWicBitmap(logo_source_.get(), logo_.put());
      render_target->BeginDraw();
      const auto& table = colours();
      render_target->Clear(table.defaults.control_background.effective);
      if (logo_)
        render_target->DrawBitmap(logo_.get(), logo_rect_, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
      if (!brush) render_target->CreateSolidColorBrush(table.defaults.text.effective, brush.put());
      if (brush) {
        // The brush outlives a single paint, so its colour is set again in case the theme has
        // changed.
        brush->SetColor(table.defaults.text.effective);
        if (layout_.layout)
          vorn::d2d::draw(layout_, render_target.get(), {text_rect_.left, text_rect_.top}, brush.get());
      }
      // EndDraw reports errors of the whole drawing pass, such as a lost device. Dropping
      // everything makes the next paint start with a new target.
      if (FAILED(render_target->EndDraw())) drop_device_objects();
    }
    EndPaint(hwnd, &ps);
    return true;
  }

  // The bitmap and the layout's render resources are released before the target they were made
  // with.
  void drop_device_objects() {
    logo_.reset();
    if (layout_.layout) vorn::d2d::reset_render_resources(layout_);
    discard_render_target();
  }

  // The link under a client point (pixels), or -1.
  int link_under(POINT p) const {
    // With a scale of 1.5 and the text starting at 120 DIPs, pixel 300 is 200 DIPs and so 80
    // within the layout. The right and bottom edges count as outside.
    const float x = float(p.x) / scale_x, y = float(p.y) / scale_y;
    if (x < text_rect_.left || x >= text_rect_.right || y < text_rect_.top || y >= text_rect_.bottom)
      return -1;
    return layout_.layout ? vorn::d2d::link_at(layout_, x - text_rect_.left, y - text_rect_.top) : -1;
  }

  bool on_set_cursor(message_record& m) {
    // WM_SETCURSOR carries no position, so the pointer is asked for.
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(hwnd, &p);
    if (link_under(p) < 0) return false;
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    // TRUE tells the system that the cursor is set; otherwise the class cursor would replace the
    // hand.
    m.result = TRUE;
    return true;
  }

  bool on_click(message_record& m) {
    // Client coordinates are signed 16-bit values: 0xFFF6 is -10, not 65526.
    const POINT p{short(LOWORD(m.lparam)), short(HIWORD(m.lparam))};
    // Which link was hit makes no difference, as they all open the site's page.
    if (link_under(p) < 0) return false;
    // The opener is not waited for; when no program takes the page, a message says so then.
    const std::u16string page(site_address());
    tess::shell::open_target(nullptr, page.c_str(),
                             [page, report = report_unopened_page(hwnd)] { report(page); });
    return true;
  }

  bool on_command(WORD id) {
    // Dialogs also send IDCANCEL for Esc and the close box, so this one id covers the ways to
    // close it.
    if (id != IDCANCEL) return false;
    EndDialog(hwnd, IDCANCEL);
    return true;
  }

  std::u16string caption_, text_;
  com_ptr<ID2D1Factory> d2d_factory_;
  com_ptr<IDWriteFactory> dwrite_factory_;
  com_ptr<IWICImagingFactory> wic_factory_;
  com_ptr<IWICBitmapSource> logo_source_;
  com_ptr<ID2D1Bitmap> logo_;
  vorn::d2d::rich_text_layout layout_;
  D2D1_RECT_F logo_rect_{}, text_rect_{}, reserved_rect_{};
};

}  // namespace

// Reads the version resource of the running program, as the null module means the executable,
// while the logo comes from module_handle(). Any failure gives a value-initialised version.
product_version program_product_version() noexcept {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const void* block = loaded ? LockResource(loaded) : nullptr;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (block == nullptr || !VerQueryValueW(block, u"\\", reinterpret_cast<LPVOID*>(&info), &length) ||
      info == nullptr || length < sizeof(VS_FIXEDFILEINFO))
    return {};
  // Each 32-bit half packs two numbers, the higher one first: 0x00020005 and 0x00010007 give 2, 5,
  // 1, 7.
  return {HIWORD(info->dwProductVersionMS), LOWORD(info->dwProductVersionMS),
          HIWORD(info->dwProductVersionLS), LOWORD(info->dwProductVersionLS)};
}

// The name goes in unescaped here, because a window title is plain text and not markup.
std::u16string about_caption() {
  const std::u16string pattern = text_of(module_catalog(), caption_text);
  const std::u16string name = text_of(module_catalog(), text_ids::product_name);
  return ts_printf::format(ts_printf::compiled_format{pattern}, name);
}

std::u16string about_text(std::u16string_view product_name, const product_version& version,
                          std::u16string_view site) {
  const std::u16string pattern = text_of(module_catalog(), about_markup);
  // The name is a translatable text: it is shown literally, whatever it holds.
  const std::u16string name = vorn::escape_markup(product_name);
  return ts_printf::format(ts_printf::compiled_format{pattern}, name, std::uint32_t(version[0]),
                           std::uint32_t(version[1]), std::uint32_t(version[2]), std::uint32_t(version[3]),
                           site);
}

void run_about_dialog(HWND owner) {
  about_dialog dialog(about_caption(), about_text(text_of(module_catalog(), text_ids::product_name),
                                                  program_product_version(), site_address()));
  dialog.run_modal(owner, module_handle());
}

}  // namespace valdrin
