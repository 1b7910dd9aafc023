/*
 * Saves device properties to an IStream and loads them back as a plain sequence of fields with no
 * tags or names. Every save and its load must therefore handle the same fields in the same order
 * and widths, or all later reads shift. The types build on a few helpers for raw bytes, single
 * values and length-prefixed strings, which turn short transfers into errors. Lengths and counts
 * read from the stream are compared with the bytes that remain before memory is reserved for them.
 */
#include "valdrin/device_properties.hpp"

#include <algorithm>

#include "platform/gfx/image_list.hpp"

namespace valdrin::device_properties {
namespace {

// A stream may report success after writing fewer bytes than asked, so a short write is turned
// into a failure here.
HRESULT write_bytes(IStream* stream, const void* data, ULONG size) {
  ULONG written = 0;
  const HRESULT hr = stream->Write(data, size, &written);
  if (FAILED(hr)) return hr;
  return written == size ? S_OK : STG_E_MEDIUMFULL;
}

// Reading at the end of a stream can succeed with fewer bytes, which would leave part of `data`
// unset; callers get `stream_too_short` instead.
HRESULT read_bytes(IStream* stream, void* data, ULONG size) {
  ULONG read = 0;
  const HRESULT hr = stream->Read(data, size, &read);
  if (FAILED(hr)) return hr;
  return read == size ? S_OK : stream_too_short;
}

// Copies the value's in-memory bytes, so the width of `T` is part of the stored format. Changing a
// field's type changes the layout, and T must be trivially copyable.
template <class T>
HRESULT write_value(IStream* stream, T value) {
  return write_bytes(stream, &value, sizeof value);
}

template <class T>
HRESULT read_value(IStream* stream, T& value) {
  return read_bytes(stream, &value, sizeof value);
}

// The bytes between the position and the end, so that no length from the stream is trusted.
std::uint64_t bytes_left(IStream* stream) {
  // When the size or position cannot be determined the result is 0, so the callers refuse any
  // non-empty length instead of reading on.
  STATSTG stat{};
  ULARGE_INTEGER position{};
  if (FAILED(stream->Stat(&stat, 1)) || FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &position)))
    return 0;
  return position.QuadPart < stat.cbSize.QuadPart ? stat.cbSize.QuadPart - position.QuadPart : 0;
}

HRESULT write_string(IStream* stream, const std::u16string& s) {
  HRESULT hr;
  // A length of 5 is stored as a 2-byte 5 and then 10 bytes of text. The value 0xFFFF marks the
  // long form, so a length of exactly 65535 already needs it: 2 bytes of marker, 4 bytes of
  // length, then the text.
  if (s.size() < 0xFFFF) {
    hr = write_value(stream, static_cast<std::uint16_t>(s.size()));
  } else {
    // Doubling this limit gives 0xFFFFFFFE, the largest byte count of whole UTF-16 units that
    // still fits the 32-bit size used below.
    if (s.size() > 0x7FFFFFFF) return E_INVALIDARG;
    hr = write_value(stream, std::uint16_t{0xFFFF});
    if (SUCCEEDED(hr)) hr = write_value(stream, static_cast<std::uint32_t>(s.size()));
  }
  if (FAILED(hr) || s.empty()) return hr;
  return write_bytes(stream, s.data(), static_cast<ULONG>(s.size() * 2));
}

HRESULT read_string(IStream* stream, std::u16string& s) {
  std::uint16_t short_length = 0;
  HRESULT hr = read_value(stream, short_length);
  if (FAILED(hr)) return hr;
  std::uint32_t length = short_length;
  if (short_length == 0xFFFF) {
    hr = read_value(stream, length);
    if (FAILED(hr)) return hr;
  }
  // Multiplied in 64 bits, since 0x80000000 * 2 would wrap to 0 in 32 bits and pass. The test
  // precedes the resize, so a false length cannot cause a huge allocation.
  if (std::uint64_t{length} * 2 > bytes_left(stream)) return stream_too_short;
  s.resize(length);
  return length ? read_bytes(stream, s.data(), length * 2) : S_OK;
}

// Runs the steps in order until one fails.
template <class... Steps>
HRESULT all(Steps&&... steps) {
  // The comma fold runs the steps from left to right. After a failure the rest are skipped, so the
  // first error is what the caller gets.
  HRESULT hr = S_OK;
  ((SUCCEEDED(hr) ? (hr = steps(), 0) : 0), ...);
  return hr;
}

}  // namespace

// Takes ownership: the holder's deleter destroys the icon. A null handle leaves the holder empty,
// so DestroyIcon is not called for it.
RasterIcon::RasterIcon(HICON owned) {
  if (owned) holder = holder_type(owned, [](HICON icon) { DestroyIcon(icon); });
}

HRESULT RasterIcon::save(IStream* stream) {
  // The icon is stored as an image list of its own size, with 16 by 16 used when no surface is
  // available. Without an icon the list is written with no images, which load turns back into an
  // empty icon.
  int width = 16, height = 16;
  if (cairo_surface_t* image = tess::gfx::icon_surface(icon())) {
    width = cairo_image_surface_get_width(image);
    height = cairo_image_surface_get_height(image);
  }
  HIMAGELIST list = ImageList_Create(width, height, ILC_COLOR32, 0, 1);
  if (!list) return E_OUTOFMEMORY;
  if (icon()) ImageList_ReplaceIcon(list, -1, icon());
  HRESULT hr = S_OK;
  // The writer hands over its data in pieces. The stream's error is kept in `hr`, because the
  // callback itself can return just true or false.
  tess::gfx::image_list_write(list, [&](std::span<const std::uint8_t> bytes) {
    hr = write_bytes(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
    return SUCCEEDED(hr);
  });
  ImageList_Destroy(list);
  return hr;
}

HRESULT RasterIcon::load(IStream* stream) {
  HRESULT hr = S_OK;
  HIMAGELIST list = tess::gfx::image_list_read([&](std::span<std::uint8_t> bytes) {
    // Checked before reading, and an earlier failure in `hr` keeps the read from running.
    if (bytes.size() > bytes_left(stream)) hr = stream_too_short;
    if (SUCCEEDED(hr)) hr = read_bytes(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
    return SUCCEEDED(hr);
  });
  // A null list with `hr` still successful means that the bytes were read but did not form an
  // image list.
  if (!list) return FAILED(hr) ? hr : HRESULT(0x8007000D);  // ERROR_INVALID_DATA
  *this = RasterIcon(ImageList_GetImageCount(list) > 0 ? ImageList_GetIcon(list, 0, ILD_NORMAL) : nullptr);
  // ImageList_GetIcon makes a separate icon, now owned by this object, so the list can be
  // destroyed.
  ImageList_Destroy(list);
  return S_OK;
}

HRESULT DataSource::save(IStream* stream) { return write_bytes(stream, value.data(), 16); }
HRESULT DataSource::load(IStream* stream) { return read_bytes(stream, value.data(), 16); }
HRESULT DeviceColor::save(IStream* stream) { return write_bytes(stream, value.data(), 16); }
HRESULT DeviceColor::load(IStream* stream) { return read_bytes(stream, value.data(), 16); }

HRESULT FriendlyName::save(IStream* stream) {
  return all([&] { return write_string(stream, name); }, [&] { return write_string(stream, description); },
             [&] { return write_string(stream, third); });
}
HRESULT FriendlyName::load(IStream* stream) {
  return all([&] { return read_string(stream, name); }, [&] { return read_string(stream, description); },
             [&] { return read_string(stream, third); });
}

HRESULT CaptureFilter::save(IStream* stream) {
  return all([&] { return write_string(stream, first); }, [&] { return write_string(stream, second); });
}
HRESULT CaptureFilter::load(IStream* stream) {
  return all([&] { return read_string(stream, first); }, [&] { return read_string(stream, second); });
}

// The flag takes one byte, 0 or 1, and load accepts any nonzero value as true.
HRESULT CategoryFilter::save(IStream* stream) {
  return all([&] { return write_string(stream, name); },
             [&] { return write_value(stream, static_cast<std::uint8_t>(enabled ? 1 : 0)); },
             [&] { return write_value(stream, kind); });
}
HRESULT CategoryFilter::load(IStream* stream) {
  std::uint8_t flag = 0;
  // `text` is not part of the stream, so it is emptied instead of keeping a value from before the
  // load.
  text.clear();
  const HRESULT hr = all([&] { return read_string(stream, name); }, [&] { return read_value(stream, flag); },
                         [&] { return read_value(stream, kind); });
  enabled = flag != 0;
  return hr;
}

// Lower-cases the ASCII letters and sorts, so lists differing just in case or order become equal:
// `USB\B`, `usb\a` turns into `usb\a`, `usb\b`. Other letters are left alone and duplicates stay.
HardwareIds::HardwareIds(std::vector<std::u16string> given) : ids(std::move(given)) {
  for (auto& id : ids) {
    for (auto& c : id) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
  }
  std::sort(ids.begin(), ids.end());
}

HRESULT HardwareIds::save(IStream* stream) {
  // The count goes first so that load knows how many strings follow.
  HRESULT hr = write_value(stream, static_cast<std::uint32_t>(ids.size()));
  for (const auto& id : ids) {
    if (FAILED(hr)) break;
    hr = write_string(stream, id);
  }
  return hr;
}

HRESULT HardwareIds::load(IStream* stream) {
  std::uint32_t count = 0;
  HRESULT hr = read_value(stream, count);
  if (FAILED(hr)) return hr;
  // Every string takes at least its 2-byte length.
  if (std::uint64_t{count} * 2 > bytes_left(stream)) return stream_too_short;
  // By now the count is bounded by the stream: 1000 strings with 500 bytes left were refused
  // above, as they need at least 2000. If a later string fails, the remaining elements have not
  // been loaded, so the object should not be used after an error.
  ids.resize(count);
  for (auto& id : ids) {
    hr = read_string(stream, id);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace valdrin::device_properties
