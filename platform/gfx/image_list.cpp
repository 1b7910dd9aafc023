/*
 * Keeps lists of equally sized ARGB32 images behind registered handles and moves them between
 * icons, device contexts and a byte stream. Icons are scaled to the list's size on the way in, so
 * the drawing, export and writing code can rely on cx and cy for every image. The functions check
 * the handle against the registry before touching the list. Surfaces belong to the list and are
 * lent out by image_list_surface; the stream reader builds its list through ImageList_Create and
 * discards it if the data ends early.
 */
#include "platform/gfx/image_list.hpp"

#include <cstring>

#include "platform/base/hresult.hpp"
#include "platform/gdi/c_holders.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gfx/detail/handle_registry.hpp"
#include "platform/gfx/icon.hpp"

// Owns one reference to each surface in `images`. The destructor releases what is left, so code
// that replaces or erases an entry must destroy that surface itself.
struct _IMAGELIST {
  int cx = 0, cy = 0;
  UINT flags = 0;
  std::vector<cairo_surface_t*> images;  // each cx x cy, ARGB32
  ~_IMAGELIST() {
    for (auto* s : images) cairo_surface_destroy(s);
  }
};

namespace {
constexpr std::uint32_t magic = 0x4C4D4954;  // "TIML"
constexpr int max_side = 1024;
constexpr std::uint32_t max_images = 65535;

tess::gfx::detail::handle_registry<HIMAGELIST>& lists() {
  static tess::gfx::detail::handle_registry<HIMAGELIST> r;
  return r;
}
bool live(HIMAGELIST list) { return lists().contains(list); }

// Returns a new surface that the caller owns. The source size is a divisor here; adopt_icon
// refuses images with a zero side, so icon surfaces meet that condition. A 16-pixel source in a
// 32-pixel list is scaled by 2.
cairo_surface_t* scaled_copy(cairo_surface_t* src, int cx, int cy) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);
  const tess::gdi::cairo_holder context(cairo_create(s));
  cairo_t* cr = context.get();
  const int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
  cairo_scale(cr, double(cx) / w, double(cy) / h);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Padding repeats the border pixels, so the filter does not blend transparent black into the
  // edges.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  // SOURCE copies colour and alpha as they are instead of blending them over the new surface.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return s;
}

// Appends the low byte first whatever the machine's byte order: `magic` comes out as 54 49 4D 4C,
// the letters T, I, M, L.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
// The top byte is widened to unsigned before the shift, because a value of 128 or more shifted by
// 24 would not fit a signed int.
std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
}  // namespace

// The list starts empty; the two unnamed arguments, initial and grow, have no effect. The size
// limit matches the one create_icon applies, so an image of the list can be turned back into an
// icon.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) noexcept {
  if (cx <= 0 || cy <= 0 || cx > max_side || cy > max_side) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* list = new _IMAGELIST;
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  return lists().add(list);
}

BOOL ImageList_Destroy(HIMAGELIST list) noexcept {
  // The handle leaves the registry first, so a stale or repeated handle returns FALSE without
  // being dereferenced.
  if (!lists().remove(list)) return FALSE;
  delete list;
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) noexcept { return live(list) ? int(list->images.size()) : 0; }

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) noexcept {
  if (!live(list) || !cx || !cy) return FALSE;
  *cx = list->cx;
  *cy = list->cy;
  return TRUE;
}

// An index equal to the image count is refused; appending needs -1. In an empty list, index 0
// therefore returns -1.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) noexcept {
  cairo_surface_t* src = tess::gfx::icon_surface(icon);
  if (!live(list) || !src || index < -1 || index >= int(list->images.size())) return -1;
  // Keeps the count within what image_list_read accepts, so that a written list can be read back.
  if (index == -1 && list->images.size() >= max_images) return -1;
  cairo_surface_t* image = scaled_copy(src, list->cx, list->cy);
  if (index == -1) {
    list->images.push_back(image);
    return int(list->images.size() - 1);
  }
  // The scaled copy already exists at this point, so the old surface can be released and its slot
  // refilled.
  cairo_surface_destroy(list->images[size_t(index)]);
  list->images[size_t(index)] = image;
  return index;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) noexcept {
  if (!live(list)) return FALSE;
  if (index == -1) {
    for (auto* s : list->images) cairo_surface_destroy(s);
    list->images.clear();
    return TRUE;
  }
  if (index < 0 || index >= int(list->images.size())) return FALSE;
  cairo_surface_destroy(list->images[size_t(index)]);
  // Later images move down by one: removing index 1 of 4 turns the old 2 and 3 into 1 and 2.
  list->images.erase(list->images.begin() + index);
  return TRUE;
}

// Packs the rows without cairo's padding, as create_icon expects them. create_icon copies the
// pixels again, so the icon does not depend on the list afterwards.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) noexcept {
  cairo_surface_t* s = tess::gfx::image_list_surface(list, index);
  if (!s) return nullptr;
  cairo_surface_flush(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::vector<std::uint32_t> pixels(size_t(list->cx) * list->cy);
  for (int y = 0; y < list->cy; ++y) {
    std::memcpy(pixels.data() + size_t(y) * list->cx, cairo_image_surface_get_data(s) + y * stride,
                size_t(list->cx) * 4);
  }
  return tess::gfx::create_icon(list->cx, list->cy, pixels);
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) noexcept {
  cairo_surface_t* s = tess::gfx::image_list_surface(list, index);
  if (!s || !dc || !dc->cr) return FALSE;
  // Saving and restoring leaves the caller's source pattern on the context as it was.
  cairo_save(dc->cr);
  cairo_set_source_surface(dc->cr, s, x, y);  // a window DC's context is already at the client origin
  cairo_paint(dc->cr);
  cairo_restore(dc->cr);
  return TRUE;
}

namespace tess::gfx {

// The result is borrowed: it goes away when the image is replaced or removed, or when the list is
// destroyed.
cairo_surface_t* image_list_surface(HIMAGELIST list, int index) {
  if (!live(list) || index < 0 || index >= int(list->images.size())) return nullptr;
  return list->images[size_t(index)];
}

bool image_list_self_check(HIMAGELIST list) {
  if (!live(list) || list->cx <= 0 || list->cy <= 0) return false;
  for (auto* s : list->images) {
    if (!s || cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32 ||
        cairo_image_surface_get_width(s) != list->cx || cairo_image_surface_get_height(s) != list->cy) {
      return false;
    }
  }
  return list->images.size() <= max_images;
}

// Sends a 24-byte header and then one call per row, cx * 4 bytes each. The first refusal by
// `write` ends the work with false, and what was already sent stays sent.
bool image_list_write(HIMAGELIST list, const std::function<bool(std::span<const std::uint8_t>)>& write) {
  if (!live(list)) return false;
  std::vector<std::uint8_t> header;
  put32(header, magic);
  put32(header, 1);
  put32(header, std::uint32_t(list->cx));
  put32(header, std::uint32_t(list->cy));
  put32(header, list->flags);
  put32(header, std::uint32_t(list->images.size()));
  if (!write(header)) return false;
  std::vector<std::uint8_t> row(size_t(list->cx) * 4);
  for (auto* s : list->images) {
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < list->cy; ++y) {
      const std::uint8_t* src = cairo_image_surface_get_data(s) + y * stride;
      for (size_t i = 0; i < row.size(); i += 4) {
        // Taking the pixel apart by shifts gives the same stream on any byte order: 0xFF102030 is
        // written as 30 20 10 FF.
        const std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(src + i);  // native ARGB
        row[i] = std::uint8_t(v);
        row[i + 1] = std::uint8_t(v >> 8);
        row[i + 2] = std::uint8_t(v >> 16);
        row[i + 3] = std::uint8_t(v >> 24);
      }
      if (!write(row)) return false;
    }
  }
  return true;
}

// Reads in the same steps as image_list_write: the header, then row by row. The caller owns the
// returned list and frees it with ImageList_Destroy.
HIMAGELIST image_list_read(const std::function<bool(std::span<std::uint8_t>)>& read) {
  std::uint8_t header[24];
  if (!read(header) || get32(header) != magic || get32(header + 4) != 1) return nullptr;
  const std::uint32_t cx = get32(header + 8), cy = get32(header + 12), count = get32(header + 20);
  // The fields are checked while still unsigned, so a huge value cannot turn negative in the casts
  // below, and a row buffer stays at 4096 bytes or less.
  if (cx == 0 || cy == 0 || cx > max_side || cy > max_side || count > max_images) return nullptr;
  HIMAGELIST list = ImageList_Create(int(cx), int(cy), get32(header + 16), 0, 0);
  std::vector<std::uint8_t> row(size_t(cx) * 4);
  for (std::uint32_t n = 0; n < count; ++n) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(cx), int(cy));
    // The surface joins the list before its rows are read, so destroying the list on a short read
    // frees the unfinished image too.
    list->images.push_back(s);
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (std::uint32_t y = 0; y < cy; ++y) {
      if (!read(row)) {
        ImageList_Destroy(list);
        return nullptr;
      }
      auto* dst = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * stride);
      for (std::uint32_t x = 0; x < cx; ++x) {
        const std::uint8_t* p = row.data() + x * 4;
        // Premultiplied: no colour channel may exceed alpha.
        const std::uint8_t a = p[3];
        // Clamping repairs pixels that break the rule: bytes 200, 50, 10 with alpha 128 are stored
        // as blue 128, green 50, red 10.
        dst[x] = std::uint32_t(a) << 24 | std::uint32_t(std::min(p[2], a)) << 16 |
                 std::uint32_t(std::min(p[1], a)) << 8 | std::min(p[0], a);
      }
    }
    cairo_surface_mark_dirty(s);
  }
  return list;
}

}  // namespace tess::gfx
