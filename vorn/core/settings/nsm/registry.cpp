/*
 * Keeps settings in the registry: objects and arrays become sub-keys, scalars become values, and
 * names beginning with '@' hold the format's own data such as counts, versions and type ids.
 * registry_collection opens the top key and passes its handle to a registry_writer or
 * registry_reader, which closes it. The writer sends values to the registry as they come, while
 * the reader takes a sorted snapshot of a key on entering it and walks that. Both track the open
 * keys in a stack of levels, so begin and end calls must pair up. encode_name and decode_name
 * translate member names on the way in and out.
 */
#include "vorn/core/settings/nsm/registry.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/registry/key_contents.hpp"
#include "platform/registry/read_session.hpp"
#include "vorn/core/settings/detail/time_text.hpp"
#include "vorn/core/settings/nsm/load_exception.hpp"

namespace vorn::nsm::details::registry {
namespace {

// Bounds the level stack of both the writer and the reader; going deeper raises a load_exception.
constexpr int max_levels = 128;

[[noreturn]] void raise(std::u16string_view message, std::u16string location) {
  throw load_exception(std::u16string(message), std::move(location));
}

// A registry call of a save that failed: its error goes to the caller, who names it.
void check_write(LSTATUS e, const char* what) {
  if (e != ERROR_SUCCESS) throw std::system_error(int(e), std::system_category(), what);
}

// Version 3 gives "@3" and version 0 gives nothing. add_entry takes this suffix off again.
std::u16string version_suffix(std::uint32_t tag) {
  const std::uint32_t version = version_of(tag);
  std::u16string suffix;
  if (version) {
    suffix = u"@";
    suffix += tess::utf8_to_utf16(std::to_string(version));
  }
  return suffix;
}

// ---------------------------------------------------------------------------------------------

class registry_writer final : public writer_base {
 public:
  registry_writer(HKEY key, bool delete_nulls, std::vector<std::u16string>* refused)
      : delete_nulls_(delete_nulls), refused_(refused) {
    // The writer owns `key` from here on and closes it with this bottom level.
    levels_.emplace_back(key, false, true);
  }
  // Also closes the sub-keys still open when an exception ended the save halfway.
  ~registry_writer() override {
    for (auto& l : levels_)
      if (l.owned) RegCloseKey(l.key);
  }

  void write_time(std::string_view name, std::uint32_t tag, time_point value) override {
    set_string(name, tag, tess::utf8_to_utf16(format_time(value)));
  }
  void write_string(std::string_view name, std::uint32_t tag, std::u16string_view value) override {
    set_string(name, tag, value);
  }
  void write_guid(std::string_view name, std::uint32_t tag, const GUID& value) override {
    set_string(name, tag, format_guid_u16(value));
  }
  void write_uint64(std::string_view name, std::uint32_t tag, std::uint64_t value) override {
    // The stored type follows the size of the value, not the member's type: 5 becomes a REG_DWORD,
    // 0x100000000 a REG_QWORD. read_integer accepts both.
    if (value <= 0xFFFFFFFFu)
      set_dword(name, tag, DWORD(value));
    else
      set(value_name(name, tag), REG_QWORD, &value, 8, generated(name));
  }
  void write_int64(std::string_view name, std::uint32_t tag, std::int64_t value) override {
    // -1 is stored as the DWORD 0xFFFFFFFF, and read_int64 extends the sign again. A reader of
    // this value has to use the signed read to get -1 back.
    if (value >= INT32_MIN && value <= INT32_MAX)
      set_dword(name, tag, DWORD(std::uint64_t(value)));
    else
      set(value_name(name, tag), REG_QWORD, &value, 8, generated(name));
  }
  void write_double(std::string_view name, std::uint32_t tag, double value) override {
    set_number(name, tag, value);
  }
  void write_float(std::string_view name, std::uint32_t tag, float value) override {
    set_number(name, tag, value);
  }
  void write_bool(std::string_view name, std::uint32_t tag, bool value) override {
    set_dword(name, tag, value ? 1 : 0);
  }
  // In an array an empty REG_NONE value takes up the element's index, and the reader reports it
  // without kind_present. Elsewhere a null has no stored form; with delete_nulls_ a value left
  // from an earlier save is removed, and it is no error if there was none.
  void write_null(std::string_view name, std::uint32_t tag) override {
    pending_type_.reset();
    if (levels_.back().array) {
      set(value_name(name, tag), REG_NONE, nullptr, 0, generated(name));
    } else if (delete_nulls_ && !levels_.back().refused) {
      const std::u16string n = value_name(name, tag);
      RegDeleteKeyValueW(levels_.back().key, nullptr, n.c_str());
    }
  }
  void begin_array(std::string_view name, std::uint32_t tag, std::int32_t count) override {
    open_sub_key(name, tag, true);
    // A negative count is stored as 0.
    set_dword_raw(u"@count", DWORD(count < 0 ? 0 : count));
  }
  void end_array() override { pop(); }
  void begin_object(std::string_view name, std::uint32_t tag, std::int32_t, std::uint32_t version) override {
    if (name.empty() && !levels_.back().array && !pending_type_) {
      // The top object is the current key itself.
      levels_.emplace_back(levels_.back().key, false, false, levels_.back().refused);
    } else {
      open_sub_key(name, tag, false);
    }
    // Left out for version 0, which is also what the reader assumes when "@version" is absent.
    if (version) set_dword_raw(u"@version", version);
  }
  void end_object() override { pop(); }
  void write_raw(std::string_view, std::uint32_t, std::span<const std::uint8_t>) override {}
  void write_binary(std::string_view name, std::uint32_t tag, std::span<const std::uint8_t> bytes) override {
    set(value_name(name, tag), REG_BINARY, bytes.data(), bytes.size(), generated(name));
  }
  void set_type_id(const GUID& type) override { pending_type_ = type; }

 private:
  // Names written to a level, to refuse one that differs from another only in case: the first
  // few compared one by one, folded into a set once there are more.
  struct taken_names {
    // Holds at most 16 names, as written.
    std::vector<std::u16string> few;
    // Lower-case copies; empty until a 17th name is compared.
    std::unordered_set<std::u16string> many;
    // Element names not compared yet, and whether a named member starting with a digit came.
    std::vector<std::u16string> unchecked;
    // Once set, element names are compared right away instead of being put in `unchecked`.
    bool digit_named = false;

    // Returns false when the name is already there, whether equal or differing in ASCII case;
    // otherwise adds it.
    bool compare(const std::u16string& name) {
      constexpr std::size_t compared = 16;
      if (few.size() < compared) {
        for (const auto& other : few)
          if (tess::ascii_iequals(other, name)) return false;
        few.push_back(name);
        return true;
      }
      // True just for the 17th name: the first 16 are moved over once, and from then on the set
      // alone decides.
      if (many.empty())
        for (const auto& other : few) many.insert(tess::ascii_to_lower(other));
      return many.insert(tess::ascii_to_lower(name)).second;
    }
  };

  struct level {
    level(HKEY key, bool array, bool owned, bool refused = false)
        : key(key), array(array), owned(owned), refused(refused) {}
    // Null in a refused level, which therefore must not reach a registry call.
    HKEY key;
    // Index of the next nameless element; value_name advances it.
    std::uint32_t counter = 0;
    bool array;
    // Whether leaving this level closes the key.
    bool owned;
    bool refused;  // a refused member: nothing below it is written
    // Kept apart because a key may hold a sub-key and a value of the same name.
    taken_names key_names, value_names;
  };

  // An array element's name, made from its index: the elements' names differ from each other.
  bool generated(std::string_view name) const { return name.empty() && levels_.back().array; }

  // True when `name` differs (ignoring case) from every name taken so far, which it joins then.
  // Element names start with a digit and differ from each other, so they are compared only once
  // a named member starting with a digit comes.
  static bool take_name(const std::u16string& name, bool generated, taken_names& taken) {
    if (generated && !taken.digit_named) {
      taken.unchecked.push_back(name);
      return true;
    }
    // With elements 00000 and 00001 waiting, a member named 00001 first sends both through compare
    // and is then itself refused.
    if (!generated && !taken.digit_named && !name.empty() && name[0] >= u'0' && name[0] <= u'9') {
      taken.digit_named = true;
      for (const auto& element : taken.unchecked) taken.compare(element);
      taken.unchecked.clear();
    }
    return taken.compare(name);
  }

  // False (and the name reported) when the registry cannot keep `name` beside its siblings.
  bool keepable(const std::u16string& name, bool key, bool generated) {
    level& l = levels_.back();
    // The length is tested first, so a name that is too long is not recorded as taken.
    if (name.size() <= (key ? REG_MAX_KEY_NAME : REG_MAX_VALUE_NAME) &&
        take_name(name, generated, key ? l.key_names : l.value_names))
      return true;
    // Reports the encoded name alone, without the path of keys above it.
    if (refused_) refused_->push_back(name);
    return false;
  }

  // Call this once per element, because it advances the counter: the element with index 7 is named
  // 00007, or 00007@2 with version 2. The padding makes name order equal index order up to 99999,
  // which the reader's sort by name builds on.
  std::u16string value_name(std::string_view name, std::uint32_t tag) {
    std::u16string n;
    if (name.empty() && levels_.back().array) {
      // The element's index, at least five digits ("%05u").
      char digits[16];
      const auto r = std::to_chars(digits, digits + sizeof digits, levels_.back().counter++);
      const std::size_t count = std::size_t(r.ptr - digits);
      n.assign(count < 5 ? 5 - count : 0, u'0');
      n.append(digits, r.ptr);
    } else {
      n = encode_name(name);
    }
    if (version_of(tag)) n += version_suffix(tag);
    return n;
  }

  void open_sub_key(std::string_view name, std::uint32_t tag, bool array) {
    // Computed before the refusal test, so that a refused element still uses up its index.
    const std::u16string n = value_name(name, tag);
    if (levels_.back().refused || !keepable(n, true, generated(name))) {
      pending_type_.reset();
      // A level without a key is pushed all the same, to give the matching end call something to
      // pop. Its `refused` flag passes down to the levels below.
      levels_.emplace_back(nullptr, array, false, true);
      return;
    }
    HKEY sub = nullptr;
    if (levels_.size() >= max_levels) raise(u"Error creating key", u"");
    // Opens the sub-key if it exists already. Values in it from before stay until they are
    // overwritten or deleted.
    check_write(RegCreateKeyExW(levels_.back().key, n.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_READ | KEY_WRITE | DELETE, nullptr, &sub, nullptr),
                "creating a settings key");
    // Has to precede the "@id" write, because set writes to the key of the last level.
    levels_.emplace_back(sub, array, true);
    if (pending_type_) {
      const std::u16string id = format_guid_u16(*pending_type_);
      pending_type_.reset();
      set(u"@id", REG_SZ, id.c_str(), (id.size() + 1) * 2);
    }
  }

  void pop() {
    // The bottom level stays for the destructor, so an end call too many does no harm to the
    // stack.
    if (levels_.size() < 2) return;
    if (levels_.back().owned) RegCloseKey(levels_.back().key);
    levels_.pop_back();
  }

  // A value that cannot be written fails the save: the caller must not take a partial record
  // for a complete one.
  void set(const std::u16string& name, DWORD type, const void* data, std::size_t size,
           bool generated = false) {
    // In a refused level the name is not even looked at, so one refused object is reported once
    // and not again for its members. A name written twice to the same level counts as taken the
    // second time.
    if (levels_.back().refused || !keepable(name, false, generated)) return;
    check_write(RegSetValueExW(levels_.back().key, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                               DWORD(size)),
                "writing a settings value");
  }
  void set_dword_raw(const char16_t* name, DWORD v) { set(name, REG_DWORD, &v, 4); }
  void set_dword(std::string_view name, std::uint32_t tag, DWORD v) {
    set(value_name(name, tag), REG_DWORD, &v, 4, generated(name));
  }
  void set_string(std::string_view name, std::uint32_t tag, std::u16string_view text) {
    // The copy provides the terminating NUL, which a view need not have. The size passed on is in
    // bytes and includes it.
    std::u16string with_nul(text);
    set(value_name(name, tag), REG_SZ, with_nul.c_str(), (with_nul.size() + 1) * 2, generated(name));
  }
  template <class T>
  void set_number(std::string_view name, std::uint32_t tag, T v) {
    // Text keeps the exact value: to_chars writes the shortest form that reads back as the same T.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    set_string(name, tag, tess::utf8_to_utf16(std::string_view(buf, std::size_t(r.ptr - buf))));
  }

  std::vector<level> levels_;
  // Set by set_type_id and used up by the next sub-key; a null drops it.
  std::optional<GUID> pending_type_;
  bool delete_nulls_;
  // Belongs to the caller and may be null, in which case refused names go unreported.
  std::vector<std::u16string>* refused_;
};

// ---------------------------------------------------------------------------------------------

struct entry {
  // The name as it is in the registry, needed to open the sub-key; `name` is the decoded form
  // without the version.
  std::u16string stored;
  std::string name;
  DWORD type = 0;
  DWORD size = 0;
  // The version already shifted into place, ready to be combined with the kind flags.
  std::int32_t version_bits = 0;
  bool sub_key = false;
  std::vector<BYTE> data;
};

class registry_reader final : public reader_base {
 public:
  // Takes over `key`, which may be null; the load then sees an object without members.
  explicit registry_reader(HKEY key) : key_(key) {}
  ~registry_reader() override {
    for (auto& l : levels_)
      if (l.owned) RegCloseKey(l.key);
    // The first level uses this handle without owning it, so it is closed here and not in the
    // loop.
    if (key_) RegCloseKey(key_);
  }

  member_header find_member(std::string_view) override { bad(); }

  member_header next_member(bool) override {
    // Before the first begin_object the reader offers one nameless object, standing for the top
    // key.
    if (levels_.empty()) return {{}, kind_present | kind_object};  // the key itself
    level& l = levels_.back();
    if (l.index + 1 >= std::int64_t(l.entries.size())) {
      // Parks the index past the last entry: further calls return kind_end again, and current()
      // refuses to read.
      l.index = std::int64_t(l.entries.size());
      return {{}, kind_end};
    }
    const entry& e = l.entries[std::size_t(++l.index)];
    std::int32_t kind;
    // The registry does not tell objects from arrays, so both are offered, and the caller decides
    // by calling begin_object or begin_array.
    if (e.sub_key)
      kind = kind_present | kind_object | kind_array;
    else if (e.type == REG_SZ || e.type == REG_EXPAND_SZ)
      kind = kind_present | kind_string | kind_time | kind_guid | kind_number;  // reals are stored as text
    else if (e.type == REG_BINARY)
      kind = kind_present | kind_array;
    else if (e.type == REG_DWORD || e.type == REG_QWORD)
      kind = kind_present | kind_number | kind_bool;
    else
      kind = kind_object | kind_array | kind_number | kind_bool;  // a type no member is stored as
    return {e.name, kind | e.version_bits};
  }

  void read_time(time_point& value) override {
    std::u16string s;
    if (!read_text(s)) bad();
    const std::string t = tess::utf16_to_utf8(s);
    // The second form is tried when the first does not match. Text that fits neither raises no
    // error here.
    if (!parse_time(t, value, false)) parse_time(t, value, true);
  }
  void read_guid(GUID& value) override {
    std::u16string s;
    if (!read_text(s)) bad();
    // Text that is no GUID leaves `value` as it was; a value of another registry type is an error.
    if (auto g = parse_guid(s)) value = *g;
  }
  void read_string(std::u16string& value) override {
    if (!read_text(value)) bad();
  }
  void read_uint64(std::uint64_t& value) override { value = read_integer(false); }
  void read_int64(std::int64_t& value) override { value = std::int64_t(read_integer(true)); }
  void read_double(double& value) override { read_real(value); }
  void read_float(float& value) override { read_real(value); }
  void read_bool(bool& value) override { value = read_integer(false) != 0; }

  std::int32_t begin_array() override {
    const entry& e = current();
    if (!e.sub_key) bad();
    open_level(e);
    const auto& l = levels_.back();
    // -1 tells the caller that no usable "@count" is stored.
    return l.count ? std::int32_t(*l.count) : -1;
  }
  void end_array() override { pop(); }
  std::size_t binary_size() override {
    const entry& e = current();
    if (e.type != REG_BINARY) bad();
    return e.size;
  }
  object_header begin_object() override {
    if (levels_.empty()) {
      // The top level reads key_ itself; the levels below are found by name through the current
      // entry.
      levels_.push_back(snapshot(key_));
    } else {
      const entry& e = current();
      if (!e.sub_key) bad();
      open_level(e);
    }
    const auto& l = levels_.back();
    return {std::int32_t(l.entries.size()), l.version, l.id};
  }
  void end_object() override { pop(); }
  // Registry collections are never made in raw mode: a raw read has nothing to fill the bytes with.
  void read_raw(std::span<std::uint8_t>) override { bad(); }
  void read_binary(std::span<std::uint8_t> bytes) override {
    const entry& e = current();
    // The caller must pass a span of exactly the size that binary_size returned.
    if (e.type != REG_BINARY || e.data.size() != bytes.size()) bad();
    if (!bytes.empty()) std::memcpy(bytes.data(), e.data.data(), bytes.size());
  }
  // Values of a newer or older version stay where they are; the next member follows.
  void skip_unknown() override {}
  // Gives the stored name of the current entry in the innermost level, not a full path.
  std::u16string location() override {
    if (levels_.empty()) return u"unknown location";
    const level& l = levels_.back();
    if (l.index < 0 || l.index >= std::int64_t(l.entries.size())) return u"unknown location";
    return l.entries[std::size_t(l.index)].stored;
  }

 private:
  struct level {
    HKEY key = nullptr;  // opened when a level below needs it
    bool owned = false;
    std::u16string name;  // in the level above
    std::vector<entry> entries;
    // Empty when "@count" is absent or not a number, which differs from a stored 0.
    std::optional<std::int64_t> count;
    std::uint32_t version = 0;
    GUID id{};
    // -1 until next_member has been called; the read methods work on the entry at this index.
    std::int64_t index = -1;
  };

  [[noreturn]] void bad() { raise(u"Bad format", location()); }

  // The entry next_member moved to last. Reading before the first call or after kind_end raises an
  // error.
  const entry& current() {
    if (levels_.empty()) bad();
    const level& l = levels_.back();
    if (l.index < 0 || l.index >= std::int64_t(l.entries.size())) bad();
    return l.entries[std::size_t(l.index)];
  }

  // A sub-key is read without a handle of its own; it is opened only to read a key below it.
  void open_level(const entry& e) {
    if (levels_.size() >= max_levels) bad();
    tess::registry::key_contents contents;
    // Queries by name through the handle of the level that holds `e`, the last one at this point.
    if (tess::registry::query_key_contents(handle_of(levels_.size() - 1), e.stored.c_str(), contents) != 0)
      bad();
    levels_.push_back(snapshot(contents));
    // `e` is still valid although levels_ may have grown: moving a level keeps the buffer of its
    // entries in place.
    levels_.back().name = e.stored;
  }

  // Opens missing handles from the top down. For a/b/c, entering a needs just the top key,
  // entering b opens a, and entering c opens b. An opened handle is kept in its level and closed
  // when that level is popped.
  HKEY handle_of(std::size_t index) {
    level& l = levels_[index];
    if (!l.key && index > 0) {
      if (RegOpenKeyExW(handle_of(index - 1), l.name.c_str(), 0, KEY_READ, &l.key) != 0) bad();
      l.owned = true;
    }
    return l.key;
  }

  void pop() {
    if (levels_.empty()) return;
    if (levels_.back().owned) RegCloseKey(levels_.back().key);
    levels_.pop_back();
  }

  static void add_entry(level& l, std::u16string stored, DWORD type, std::vector<BYTE> data, bool sub_key) {
    // Passes over the key's unnamed default value and the format's own '@' names.
    if (stored.empty() || stored[0] == u'@') return;
    // Braced initialisers run from left to right, so the size is taken before the data is moved
    // away.
    entry e{std::move(stored), {}, type, DWORD(data.size()), 0, sub_key, std::move(data)};
    // Views e.stored, so `e` may be moved into the list once the name has been decoded, not
    // before.
    std::u16string_view name = e.stored;
    // encode_name turns an '@' inside a member name into ^^40, so a plain one starts the version:
    // size@2 is version 2 of size. If what follows is not a number the version is 0, and the name
    // is still cut there.
    if (std::size_t at = name.find(u'@', 1); at != name.npos) {
      const std::string digits = tess::utf16_to_utf8(name.substr(at + 1));
      std::int32_t version = 0;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), version);
      if (r.ec != std::errc{} || r.ptr != digits.data() + digits.size()) version = 0;
      // The mask confines the version to its four bits, so that it cannot spill into others of the
      // kind.
      e.version_bits = std::int32_t((std::uint32_t(version) & 0xF) << version_shift);
      name = name.substr(0, at);
    }
    e.name = decode_name(name);
    l.entries.push_back(std::move(e));
  }

  static std::optional<std::uint64_t> number_of(DWORD type, const std::vector<BYTE>& data) {
    std::uint64_t v = 0;
    // A value whose length does not match its type counts as no number.
    if (!((type == REG_DWORD && data.size() == 4) || (type == REG_QWORD && data.size() == 8)))
      return std::nullopt;
    // v starts at 0 and Windows is little-endian, so four bytes fill the low half and leave the
    // upper half zero.
    std::memcpy(&v, data.data(), data.size());
    return v;
  }

  // A value the reader keeps for itself ("@count", "@version", "@id"), or null.
  static const tess::registry::stored_value* own_value(const tess::registry::key_contents& c,
                                                       std::u16string_view name) {
    // Ignores ASCII case, as registry names do not differ by case.
    for (const auto& v : c.values)
      if (tess::ascii_iequals(v.name, name)) return &v;
    return nullptr;
  }

  static level snapshot(HKEY key) {
    // A key that could not be opened reads as an empty level.
    if (!key) return {};
    tess::registry::key_contents contents;
    tess::registry::query_key_contents(key, contents);
    level l = snapshot(contents);
    // `owned` stays false: the handle still belongs to the reader.
    l.key = key;
    return l;
  }

  static level snapshot(tess::registry::key_contents& contents) {
    level l;
    // The '@' values must be read before the loops below, which move names and data out of
    // `contents`.
    if (const auto* v = own_value(contents, u"@count")) l.count = number_of(v->type, v->data);
    if (const auto* v = own_value(contents, u"@version"))
      l.version = std::uint32_t(number_of(v->type, v->data).value_or(0));
    if (const auto* v = own_value(contents, u"@id");
        v && (v->type == REG_SZ || v->type == REG_EXPAND_SZ) && v->data.size() <= 256) {
      // Takes whole UTF-16 units, dropping an odd last byte; trailing NULs go next. Text that is
      // no GUID gives the all-zero one.
      std::u16string id(v->data.size() / 2, u'\0');
      if (!id.empty()) std::memcpy(id.data(), v->data.data(), id.size() * 2);
      while (!id.empty() && id.back() == 0) id.pop_back();
      l.id = parse_guid(id).value_or(GUID{});
    }
    l.entries.reserve(contents.values.size() + contents.sub_keys.size());
    // Values are added before sub-keys, and the stable sort keeps that order where a value and a
    // sub-key have the same name.
    for (auto& v : contents.values) add_entry(l, std::move(v.name), v.type, std::move(v.data), false);
    for (auto& name : contents.sub_keys) add_entry(l, std::move(name), 0, {}, true);
    // Sub-keys come in name order, and often the values too.
    const auto by_name = [](const entry& a, const entry& b) { return a.name < b.name; };
    // Merges the two lists by decoded name, so array elements stored partly as values and partly
    // as sub-keys, say 00000 and 00001, follow in index order.
    if (!std::is_sorted(l.entries.begin(), l.entries.end(), by_name))
      std::stable_sort(l.entries.begin(), l.entries.end(), by_name);
    return l;
  }

  // Returns false for a value that is not text and leaves the error to the caller. The stored NUL
  // is optional; one is removed if present.
  bool read_text(std::u16string& out) {
    const entry& e = current();
    if (e.type != REG_SZ && e.type != REG_EXPAND_SZ) return false;
    out.resize(e.data.size() / 2);
    if (!out.empty()) std::memcpy(out.data(), e.data.data(), out.size() * 2);
    if (!out.empty() && out.back() == 0) out.pop_back();
    return true;
  }

  std::uint64_t read_integer(bool sign_extend) {
    const entry& e = current();
    auto v = number_of(e.type, e.data);
    if (!v) bad();
    // The DWORD 0xFFFFFFFF is -1 for a signed read and 4294967295 for an unsigned one.
    if (e.type == REG_DWORD && sign_extend)
      return std::uint64_t(std::int64_t(std::int32_t(std::uint32_t(*v))));
    return *v;
  }

  template <class T>
  void read_real(T& value) {
    std::u16string s;
    if (!read_text(s)) bad();
    const std::string t = tess::utf16_to_utf8(s);
    T v{};
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // Text that does not parse leaves `value` unchanged, so the caller's earlier value stands.
    if (r.ec == std::errc{}) value = v;
  }

  // One snapshot of the hive for the whole load: one lock and one replay, not one per call.
  tess::registry::read_session session_;
  HKEY key_;
  std::vector<level> levels_;
};

// ---------------------------------------------------------------------------------------------

class registry_collection final : public abstract_collection {
 public:
  registry_collection(key_description key, std::uint32_t options) : key_(std::move(key)), options_(options) {}
  ~registry_collection() override {
    // Still set if neither a reader nor a writer took the handle.
    if (key_.open_key) RegCloseKey(key_.open_key);
  }

  std::uint32_t capabilities() const override {
    // With option_full_write defaults are not to be omitted; open_writer uses the same option to
    // delete the values of null members.
    return 0x13 | ((options_ & option_full_write) ? 0 : cap_omit_defaults) |
           ((options_ & option_raw) ? cap_raw : 0);
  }
  bool is_sequential() const override { return true; }

  std::unique_ptr<reader_base> open_reader() override {
    if (!key_.open_key) {
      // A failure is not raised: the reader gets a null handle and shows an empty object.
      if (open(KEY_READ) == ERROR_SUCCESS) key_.opened_for_reading = true;
    }
    // Hands over the handle and clears it here, so that it is closed once and a later open call
    // gets a new one.
    return std::make_unique<registry_reader>(std::exchange(key_.open_key, nullptr));
  }

  std::unique_ptr<writer_base> open_writer() override {
    // A handle opened for reading has no write access, so it is replaced by one that has.
    if (key_.open_key && key_.opened_for_reading) {
      RegCloseKey(key_.open_key);
      key_.open_key = nullptr;
    }
    if (!key_.open_key)
      check_write(open(KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE), "creating the settings key");
    return std::make_unique<registry_writer>(std::exchange(key_.open_key, nullptr),
                                             options_ & option_full_write, key_.refused_names);
  }

 private:
  LSTATUS open(REGSAM sam) {
    // Creates the key if it is absent, for reading too. The call runs in key_.transaction, which
    // is neither committed nor closed in this class.
    return RegCreateKeyTransactedW(key_.root, key_.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, sam,
                                   nullptr, &key_.open_key, nullptr, key_.transaction, nullptr);
  }

  key_description key_;
  std::uint32_t options_;
};

// Accepts both cases, though encode_name writes lower case; -1 means no hex digit.
int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

collection_ptr make_registry_collection(key_description key, std::uint32_t options) {
  return std::make_shared<registry_collection>(std::move(key), options);
}

// A backslash would split the name into sub-keys, '@' would start a version, and '^' starts an
// escape, so a\b@c is stored as a^^^b^^40c. Plain ASCII names without these three take the short
// way.
std::u16string encode_name(std::string_view utf8_name) {
  if (std::all_of(utf8_name.begin(), utf8_name.end(),
                  [](char c) { return std::uint8_t(c) < 0x80 && c != '\\' && c != '@' && c != '^'; }))
    return std::u16string(utf8_name.begin(), utf8_name.end());
  const std::u16string name = tess::utf8_to_utf16(utf8_name);
  std::u16string out;
  out.reserve(name.size());
  for (char16_t c : name) {
    if (c == u'\\')
      out += u"^^^";
    else if (c == u'@')
      out += u"^^40";
    else if (c == u'^')
      out += u"^^5e";
    else
      out += c;
  }
  return out;
}

std::string decode_name(std::u16string_view stored) {
  if (std::all_of(stored.begin(), stored.end(), [](char16_t c) { return c < 0x80 && c != u'^'; }))
    return std::string(stored.begin(), stored.end());
  // A single '^' is no escape and stays in the name.
  if (stored.find(u"^^") == stored.npos) return tess::utf16_to_utf8(stored);
  std::u16string out;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // Must be tested before the hex form, as it begins with the same two characters. The loop's
    // ++i steps over the third.
    if (stored.substr(i, 3) == u"^^^") {
      out += u'\\';
      i += 2;
    } else if (stored.substr(i, 2) == u"^^" && i + 3 < stored.size() && hex_value(stored[i + 2]) >= 0 &&
               hex_value(stored[i + 3]) >= 0) {
      // For ^^40 this gives 4 * 16 + 0 = 64, the '@'.
      out += char16_t(hex_value(stored[i + 2]) * 16 + hex_value(stored[i + 3]));
      i += 3;
    } else {
      // An incomplete escape, such as ^^4 at the end of a name, is copied unchanged.
      out += stored[i];
    }
  }
  return tess::utf16_to_utf8(out);
}

}  // namespace vorn::nsm::details::registry
