/*
 * Ties GDI handles to cairo. Brushes, bitmaps, fonts and pens live in one locked table that owns
 * them, and a handle is simply the object's address, looked up there before use. Device contexts
 * stay outside the table: they are plain allocations freed by DeleteDC, and they refer to selected
 * objects without owning them. A memory DC starts on a tiny bitmap of its own, and selecting
 * another bitmap gives it a new cairo context. FillRect first tries to write pixels directly and
 * falls back to cairo.
 */
#include "platform/gdi/dc.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/hresult.hpp"
#include "platform/gdi/detail/color.hpp"
#include "platform/gdi/detail/pixel_clip.hpp"
#include "platform/gdi/detail/printer_document.hpp"
#include "platform/gdi/forced_text_color.hpp"

namespace {

// Live GDI objects of every module, so that a stale or foreign handle is refused.
struct object_table {
  // Guards the map only. A pointer obtained from the table is used after the lock is released, so
  // the caller must keep other threads from deleting that object meanwhile.
  std::mutex lock;
  std::map<const void*, std::unique_ptr<tess::gdi_object>> objects;
};

object_table& objects() {
  // Never destroyed: thread-exit clean-up may still delete objects at process exit.
  static auto* table = new object_table;
  return *table;
}

// Compares the address without dereferencing it, so a stale handle can be looked up. The result is
// also null when the object is live but of another type than T.
template <typename T>
T* registered(HGDIOBJ h) {
  auto& t = objects();
  std::lock_guard lk(t.lock);
  auto it = t.objects.find(h);
  return it == t.objects.end() ? nullptr : dynamic_cast<T*>(it->second.get());
}

template <typename T>
T* add(std::unique_ptr<T> obj) {
  auto* raw = obj.get();
  auto& t = objects();
  std::lock_guard lk(t.lock);
  t.objects.emplace(raw, std::move(obj));
  return raw;
}

// Indexed by the COLOR_ constants: entry 5 (COLOR_WINDOW) is white, entry 15 (COLOR_BTNFACE) is
// 240, 240, 240.
constexpr COLORREF sys_colors[31] = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
    RGB(240, 240, 240)};

// Fills `rect` with an opaque colour by writing the pixels of the context's image, as cairo's
// fill would, when the context draws one unit to a pixel moved by whole pixels and its clip is
// whole pixels: a paint fills many small rectangles, for which cairo's path and compositing cost
// more than the pixels. False, with nothing drawn, when it cannot.
bool fill_pixels(cairo_t* cr, const RECT& rect, COLORREF color) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return false;
  // Between a group's push and pop cairo draws into the group's surface, so that one is asked for
  // rather than the context's original target.
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
    return false;
  // With full alpha these two operators give the same pixels, so overwriting matches both.
  const cairo_operator_t op = cairo_get_operator(cr);
  if (op != CAIRO_OPERATOR_OVER && op != CAIRO_OPERATOR_SOURCE) return false;
  double scale_x = 0, scale_y = 0, offset_x = 0, offset_y = 0;
  cairo_surface_get_device_scale(target, &scale_x, &scale_y);
  cairo_surface_get_device_offset(target, &offset_x, &offset_y);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Distance from user coordinates to image pixels: a translation of 10 with a device offset of -4
  // gives 6.
  const double shift_x = m.x0 + offset_x, shift_y = m.y0 + offset_y;
  using tess::gdi::detail::whole_number;
  if (scale_x != 1 || scale_y != 1 || m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 ||
      !whole_number(shift_x) || !whole_number(shift_y))
    return false;
  // The list is ours to destroy, so no return may be added between here and the destroy call
  // without releasing it.
  cairo_rectangle_list_t* clip = tess::gdi::detail::whole_pixel_clip(cr);
  if (clip == nullptr) return false;
  // Cairo must finish pending drawing before the pixels are touched directly, and be told
  // afterwards which part changed.
  cairo_surface_flush(target);
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target));
  const std::ptrdiff_t stride = cairo_image_surface_get_stride(target) / 4;
  const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
  // COLORREF keeps red in the low byte, ARGB32 keeps blue there: RGB(0, 120, 215) is 0x00D77800
  // and becomes 0xFF0078D7.
  const std::uint32_t pixel = 0xFF000000u | std::uint32_t(GetRValue(color)) << 16 |
                              std::uint32_t(GetGValue(color)) << 8 | GetBValue(color);
  const int dx = int(shift_x), dy = int(shift_y);
  for (int i = 0; i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& r = clip->rectangles[i];
    // Intersects image, clip and rectangle in image pixels. With dx 3, image width 8, a clip from
    // 0 to 6 and a rectangle from 2 to 10, left is max(0, 3, 5) = 5 and right is min(8, 9, 13) =
    // 8.
    const int left = std::max({0, int(r.x) + dx, int(rect.left) + dx}),
              right = std::min({width, int(r.x + r.width) + dx, int(rect.right) + dx});
    const int top = std::max({0, int(r.y) + dy, int(rect.top) + dy}),
              bottom = std::min({height, int(r.y + r.height) + dy, int(rect.bottom) + dy});
    if (left >= right || top >= bottom) continue;
    for (int y = top; y < bottom; ++y) std::fill(data + y * stride + left, data + y * stride + right, pixel);
    // Cairo adds the device offset to these coordinates itself, so it is taken off here.
    cairo_surface_mark_dirty_rectangle(target, left - int(offset_x), top - int(offset_y), right - left,
                                       bottom - top);
  }
  cairo_rectangle_list_destroy(clip);
  return true;
}

}  // namespace

HBITMAP__::~HBITMAP__() {
  if (surface != nullptr) cairo_surface_destroy(surface);
}

// `target` is not released: the DC holds that surface only through the reference its cairo context
// took.
HDC__::~HDC__() {
  if (printer != nullptr) tess::detail::drop_printer_document(printer);
  if (cr != nullptr) cairo_destroy(cr);
}

COLORREF GetSysColor(int index) noexcept { return (index >= 0 && index < 31) ? sys_colors[index] : 0; }

// The first call makes all the brushes. Being marked stock, they survive DeleteObject, so the
// cached pointers stay valid.
HBRUSH GetSysColorBrush(int index) noexcept {
  static HBRUSH brushes[31] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 31; ++i) {
      brushes[i] = CreateSolidBrush(sys_colors[i]);
      brushes[i]->stock = true;
    }
  });
  return (index >= 0 && index < 31) ? brushes[index] : nullptr;
}

// Clears the top byte, so CLR_INVALID would give a white brush.
HBRUSH CreateSolidBrush(COLORREF color) noexcept {
  auto b = std::make_unique<HBRUSH__>();
  b->color = color & 0x00FFFFFF;
  return add(std::move(b));
}

BOOL DeleteObject(HGDIOBJ object) noexcept {
  // Declared outside the locked block so that the object's destructor runs after the mutex is
  // released; one that used the table would otherwise deadlock.
  std::unique_ptr<tess::gdi_object> doomed;
  {
    auto& t = objects();
    std::lock_guard lk(t.lock);
    auto it = t.objects.find(object);
    if (it == t.objects.end()) return FALSE;
    if (auto* b = dynamic_cast<HBRUSH__*>(it->second.get()); b && b->stock)
      return TRUE;  // stock objects stay
    doomed = std::move(it->second);
    t.objects.erase(it);
  }
  return TRUE;
}

HGDIOBJ tess::add_gdi_object(std::unique_ptr<gdi_object> object) noexcept { return add(std::move(object)); }

tess::gdi_object* tess::find_gdi_object(HGDIOBJ handle) noexcept { return registered<gdi_object>(handle); }

// Null does not always mean failure: a slot that was still empty also returns null, as for the
// first brush selected into a new DC.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) noexcept {
  if (dc == nullptr || object == nullptr) return nullptr;
  auto* obj = registered<tess::gdi_object>(object);
  if (obj == nullptr) return nullptr;
  if (obj->kind() == tess::gdi_kind::font) return std::exchange(dc->font, object);
  if (obj->kind() == tess::gdi_kind::pen) return std::exchange(dc->pen, object);
  if (auto* b = dynamic_cast<HBRUSH__*>(obj)) return std::exchange(dc->brush, b);
  if (auto* bmp = dynamic_cast<HBITMAP__*>(obj)) {
    if (!dc->memory) return nullptr;
    HBITMAP old = dc->selected_bitmap;
    dc->selected_bitmap = bmp;
    // A cairo context is bound to one surface for life, so it is replaced. Any clip, transform or
    // source set on the old one is lost, while colours and other state kept in the DC remain.
    if (dc->cr != nullptr) cairo_destroy(dc->cr);
    dc->target = bmp->surface;
    dc->cr = cairo_create(bmp->surface);
    return old;
  }
  return nullptr;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) noexcept {
  if (dc == nullptr || dc->cr == nullptr || rect == nullptr) return 0;
  auto* b = registered<HBRUSH__>(brush);
  if (b == nullptr) {
    auto v = reinterpret_cast<std::uintptr_t>(brush);
    // Values 1 to 31 stand for system colours: 6 becomes index 5, the white COLOR_WINDOW brush.
    if (v == 0 || v > 31) return 0;
    b = registered<HBRUSH__>(GetSysColorBrush(static_cast<int>(v - 1)));  // (HBRUSH)(COLOR_xxx + 1)
    if (b == nullptr) return 0;
  }
  if (fill_pixels(dc->cr, *rect, b->color)) return 1;
  // Keeps the brush colour from remaining as the context's source for later drawing.
  cairo_save(dc->cr);
  tess::gdi::detail::set_source(dc->cr, b->color);
  cairo_rectangle(dc->cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  cairo_fill(dc->cr);
  cairo_restore(dc->cr);
  return 1;
}

COLORREF SetBkColor(HDC dc, COLORREF color) noexcept {
  if (dc == nullptr) return CLR_INVALID;
  // Masking to 24 bits keeps a stored colour distinct from the CLR_INVALID returned on failure.
  return std::exchange(dc->bk_color, color & 0x00FFFFFF);
}

COLORREF GetBkColor(HDC dc) noexcept { return dc ? dc->bk_color : CLR_INVALID; }

int SetBkMode(HDC dc, int mode) noexcept {
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->bk_mode, mode);
}

COLORREF SetTextColor(HDC dc, COLORREF color) noexcept {
  if (dc == nullptr) return CLR_INVALID;
  // A forced colour replaces the caller's before it is stored, so a later call returns the forced
  // one as the previous colour.
  if (auto forced = tess::thread_forced_text_color()) color = *forced;
  return std::exchange(dc->text_color, color & 0x00FFFFFF);
}

HDC CreateCompatibleDC(HDC) noexcept {
  auto* dc = new HDC__;
  dc->memory = true;
  // A 1x1 monochrome-like default bitmap, as a fresh memory DC has.
  auto bmp = std::make_unique<HBITMAP__>();
  bmp->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  // The table owns this bitmap, so DeleteDC has to remove it through DeleteObject.
  dc->default_bitmap = add(std::move(bmp));
  dc->selected_bitmap = dc->default_bitmap;
  dc->target = dc->default_bitmap->surface;
  dc->cr = cairo_create(dc->target);
  return dc;
}

BOOL DeleteDC(HDC dc) noexcept {
  if (dc == nullptr) return FALSE;
  HBITMAP def = dc->default_bitmap;
  // The DC goes first, so its context drops its reference to the default bitmap's surface before
  // the bitmap is deleted.
  delete dc;
  if (def != nullptr) DeleteObject(def);
  return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) noexcept {
  if (bits) *bits = nullptr;
  // The size limits also keep the arithmetic below in range: negating the height cannot overflow,
  // and width * 4 is at most 131068.
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || info->bmiHeader.biBitCount != 32 ||
      info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biHeight >= 0 ||
      info->bmiHeader.biWidth <= 0 || info->bmiHeader.biWidth > 32767 || info->bmiHeader.biHeight < -32767) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int width = info->bmiHeader.biWidth, height = -info->bmiHeader.biHeight;
  auto bmp = std::make_unique<HBITMAP__>();
  // A DIB row is width * 4 bytes with no padding; cairo's stride for ARGB32 is the same.
  bmp->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Cairo reports failure through the surface's status, not a null pointer. On return `bmp`
  // releases the surface.
  if (cairo_surface_status(bmp->surface) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_stride(bmp->surface) != width * 4) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The pixels belong to the surface and last only as long as it does. Read here because `add`
  // empties `bmp`.
  if (bits) *bits = cairo_image_surface_get_data(bmp->surface);
  return add(std::move(bmp));
}

// `default_bitmap` stays null, so DeleteDC has no bitmap to delete, and `memory` stays false, so
// SelectObject refuses bitmaps.
HDC tess::create_surface_dc(cairo_surface_t* surface) noexcept {
  auto* dc = new HDC__;
  dc->target = surface;
  dc->cr = cairo_create(surface);
  return dc;
}

cairo_surface_t* tess::dc_surface(HDC dc) noexcept {
  if (dc == nullptr) return nullptr;
  if (dc->cr != nullptr) cairo_surface_flush(dc->target);
  if (dc->memory && dc->selected_bitmap != nullptr) {
    // A caller may have written through the pointer from CreateDIBSection, which cairo cannot
    // notice by itself. The returned surface is borrowed.
    cairo_surface_mark_dirty(dc->selected_bitmap->surface);
    return dc->selected_bitmap->surface;
  }
  return dc->target;
}
