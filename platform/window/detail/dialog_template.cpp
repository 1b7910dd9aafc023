/*
 * Decodes the bytes of a dialog template into a dialog_template. A reader moves a cursor forward
 * through the data, and each read first compares its length with the bytes left, so the parser
 * gives up with nullopt at the first field that does not fit. The header comes first, then the
 * font if the style asks for one, then the items one after another. The first two words decide
 * between the two formats, and that choice sets the order and width of later fields.
 */
#include "platform/window/detail/dialog_template.hpp"

#include <cstring>

namespace tess::winsys::detail {

namespace {

// The bytes are borrowed and must outlive the reader. pos_ never passes size_, so size_ - pos_
// cannot wrap around in the length checks.
class reader {
 public:
  reader(const BYTE* data, std::size_t size) : data_(data), size_(size) {}

  template <typename T>
  bool read(T& out) {
    if (size_ - pos_ < sizeof(T)) return false;
    // Copied rather than read through a cast pointer, since a field may lie at an address that is
    // not aligned for T.
    std::memcpy(&out, data_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool read_string(std::u16string& out) {
    out.clear();
    for (;;) {
      char16_t c;
      if (!read(c)) return false;
      if (c == 0) return true;
      out.push_back(c);
    }
  }
  // The first word decides the form: 0 is an empty name, 0xFFFF puts an ordinal in the next word,
  // and anything else is already the first character. The words 0x41, 0x42, 0 give "AB".
  bool read_name(name_or_ordinal& out) {
    WORD first;
    if (!read(first)) return false;
    out = {};
    if (first == 0) return true;
    if (first == 0xFFFF) {
      out.is_ordinal = true;
      return read(out.ordinal);
    }
    out.text.push_back(static_cast<char16_t>(first));
    std::u16string rest;
    if (!read_string(rest)) return false;
    out.text += rest;
    return true;
  }
  bool read_bytes(std::vector<BYTE>& out, std::size_t n) {
    if (size_ - pos_ < n) return false;
    out.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return true;
  }
  // Rounds the offset from the template's start, not the memory address: with `to` 4, offset 18
  // becomes 20 and 20 stays.
  bool align(std::size_t to) {
    std::size_t next = (pos_ + to - 1) / to * to;
    if (next > size_) {
      // The last item may end without padding.
      pos_ = size_;
      return true;
    }
    pos_ = next;
    return true;
  }

 private:
  const BYTE* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

constexpr DWORD ds_setfont = 0x40;

}  // namespace

std::u16string predefined_class_name(WORD ordinal) {
  switch (ordinal) {
    case 0x80:
      return u"Button";
    case 0x81:
      return u"Edit";
    case 0x82:
      return u"Static";
    case 0x83:
      return u"ListBox";
    case 0x84:
      return u"ScrollBar";
    case 0x85:
      return u"ComboBox";
    default:
      return {};
  }
}

std::optional<dialog_template> parse_dialog_template(const void* data, std::size_t size) {
  if (data == nullptr) return std::nullopt;
  reader r(static_cast<const BYTE*>(data), size);
  dialog_template t;
  WORD version = 0, signature = 0;
  if (!r.read(version) || !r.read(signature)) return std::nullopt;
  WORD count = 0;
  if (version == 1 && signature == 0xFFFF) {
    t.extended = true;
    if (!r.read(t.help_id) || !r.read(t.exstyle) || !r.read(t.style)) return std::nullopt;
  } else {
    // DLGTEMPLATE: the first DWORD is the style.
    t.style = static_cast<DWORD>(version) | (static_cast<DWORD>(signature) << 16);
    if (!r.read(t.exstyle)) return std::nullopt;
  }
  if (!r.read(count) || !r.read(t.x) || !r.read(t.y) || !r.read(t.cx) || !r.read(t.cy)) return std::nullopt;
  if (!r.read_name(t.menu) || !r.read_name(t.window_class) || !r.read_string(t.title)) return std::nullopt;
  if (t.style & ds_setfont) {
    if (!r.read(t.point_size)) return std::nullopt;
    if (t.extended) {
      BYTE italic = 0, charset = 0;
      if (!r.read(t.weight) || !r.read(italic) || !r.read(charset)) return std::nullopt;
      t.italic = italic != 0;
    }
    if (!r.read_string(t.face)) return std::nullopt;
  }
  for (WORD i = 0; i < count; ++i) {
    r.align(4);
    dialog_item item;
    if (t.extended) {
      if (!r.read(item.help_id) || !r.read(item.exstyle) || !r.read(item.style)) return std::nullopt;
    } else {
      if (!r.read(item.style) || !r.read(item.exstyle)) return std::nullopt;
    }
    if (!r.read(item.x) || !r.read(item.y) || !r.read(item.cx) || !r.read(item.cy)) return std::nullopt;
    if (t.extended) {
      if (!r.read(item.id)) return std::nullopt;
    } else {
      WORD id = 0;
      if (!r.read(id)) return std::nullopt;
      item.id = id;
    }
    if (!r.read_name(item.window_class) || !r.read_name(item.title)) return std::nullopt;
    WORD extra = 0;
    if (!r.read(extra)) return std::nullopt;
    // A stored 6 thus leaves 4 bytes of data to read, while 0 stays 0.
    if (!t.extended && extra >= 2) extra -= 2;  // the old format counts the size word itself
    if (!r.read_bytes(item.creation_data, extra)) return std::nullopt;
    t.items.push_back(std::move(item));
  }
  return t;
}

}  // namespace tess::winsys::detail
