// Registry scripts: the parser and the runner over the registry calls.
#include "setup/engine/registry_script.hpp"

#include <algorithm>
#include <cstring>

#include "platform/base/utf.hpp"
#include "quarn/error.hpp"
#include "setup/engine/file_io.hpp"
#include "setup/engine/properties.hpp"

namespace setup {
namespace {

// An expectation failure: parsing stops with no backtracking.
struct expectation {
  // Names the missing piece of syntax; parse_registry_script passes it on with the position, an
  // index in UTF-16 units.
  const char* what;
  std::size_t position;
};
// Carries no position, so the caller sees a bare E_INVALIDARG.
struct too_deep {};

bool is_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Recursive descent: entry_list calls entry until one does not match, and entry calls entry_list
// for a "{" block. A mismatch returns false with the position restored and just ends the list; a
// thrown expectation ends the whole parse.
class parser {
 public:
  // The text is viewed, not copied, and must outlive the parser.
  explicit parser(std::u16string_view text) : text_(text) {}

  // script = entry+ then white space only.
  HRESULT script(std::vector<rgs_entry>& entries) {
    entry_list(entries, 0);
    skip();
    // A stray "}" ends the top list without an exception, and the text left over is rejected here.
    if (entries.empty() || pos_ != text_.size()) return E_INVALIDARG;
    return S_OK;
  }

 private:
  void skip() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }
  bool at(char16_t c) const { return pos_ < text_.size() && text_[pos_] == c; }

  void entry_list(std::vector<rgs_entry>& entries, std::size_t depth) {
    for (;;) {
      rgs_entry e;
      if (!entry(e, depth)) return;
      entries.push_back(std::move(e));
    }
  }

  // The longest of the words that the text starts with; no word boundary is needed.
  rgs_entry::word word() {
    static constexpr std::pair<std::u16string_view, rgs_entry::word> words[] = {
        {u"ForceRemove", rgs_entry::word::force_remove},
        {u"NoRemove", rgs_entry::word::no_remove},
        {u"val", rgs_entry::word::val},
    };
    // A name that begins with one of these words is split: "value" reads as the word val and the
    // name "ue". Quoting the name avoids this.
    for (const auto& [text, w] : words) {
      if (text_.substr(pos_).starts_with(text)) {
        pos_ += text.size();
        return w;
      }
    }
    return rgs_entry::word::none;
  }

  // A quoted name may hold spaces or be empty, and has no escape for the quote itself. An unquoted
  // one runs to the next white space, so "Key{" is a single name and a brace needs a space before
  // it.
  bool name(std::u16string& out) {
    skip();
    if (pos_ >= text_.size()) return false;
    const char16_t first = text_[pos_];
    if (first == u'\'') {
      std::size_t end = pos_ + 1;
      while (end < text_.size() && text_[end] != u'\'' && text_[end] < 256) ++end;
      if (end >= text_.size() || text_[end] != u'\'') throw expectation{"'''", end};
      out.assign(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return true;
    }
    // Returning false instead of throwing lets a list end at its closing brace.
    if (first >= 256 || is_space(first) || first == u'}') return false;
    std::size_t end = pos_ + 1;
    while (end < text_.size() && !is_space(text_[end]) && text_[end] < 256) ++end;
    out.assign(text_.substr(pos_, end - pos_));
    pos_ = end;
    return true;
  }

  bool entry(rgs_entry& e, std::size_t depth) {
    const std::size_t start = pos_;
    skip();
    e.prefix = word();
    if (!name(e.name)) {
      // word() may already have consumed a prefix, so the position goes back to before it.
      pos_ = start;
      return false;
    }
    skip();
    if (at(u'=')) {
      ++pos_;
      skip();
      rgs_entry::value_t v;
      if (at(u's')) {
        v.kind = rgs_entry::value_kind::string;
      } else if (at(u'd')) {
        v.kind = rgs_entry::value_kind::number;
      } else {
        throw expectation{"key_value", pos_};
      }
      ++pos_;
      // name() skips white space first, so "s'abc'" and "s 'abc'" read alike.
      if (!name(v.text)) throw expectation{"key_value", pos_};
      e.value = std::move(v);
      skip();
    }
    if (at(u'{')) {
      // Checked before the block is read. The runner recurses over the same tree, so this limit
      // bounds its depth too.
      if (depth + 1 >= rgs_max_depth) throw too_deep{};
      ++pos_;
      entry_list(e.children, depth + 1);
      skip();
      if (!at(u'}')) throw expectation{"'}'", pos_};
      ++pos_;
    }
    return true;
  }

  std::u16string_view text_;
  std::size_t pos_ = 0;
};

struct key_ref {
  HKEY root;
  std::u16string path;
};

// An empty parent stands for the root itself and must not produce a leading backslash.
std::u16string join(std::u16string_view parent, std::u16string_view name) {
  if (parent.empty()) return std::u16string(name);
  std::u16string out(parent);
  out += u'\\';
  out += name;
  return out;
}

// A key that exists but cannot be opened for reading counts as missing.
bool key_exists(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

// Walks the entry tree once, either making or removing keys. The observer hears of a change before
// it happens, and its failure skips that change. Failures below the top level are not returned:
// run gives S_OK unless a top entry names an unknown root.
class runner {
 public:
  explicit runner(const rgs_context& context) : context_(context) {}

  HRESULT run(const std::vector<rgs_entry>& entries, bool do_register) {
    for (const rgs_entry& top : entries) {
      const auto root = root_of(top.name);
      // Entries before the unknown root have already taken effect. The prefix and value of a top
      // entry are not looked at.
      if (!root) return E_INVALIDARG;
      if (do_register) {
        register_children(*root, top.children);
      } else {
        unregister_children(*root, top.children);
      }
    }
    return S_OK;
  }

 private:
  std::optional<key_ref> root_of(std::u16string_view name) const {
    if (name == u"HKLM" || name == u"HKEY_LOCAL_MACHINE") return key_ref{HKEY_LOCAL_MACHINE, {}};
    if (name == u"HKCU" || name == u"HKEY_CURRENT_USER") return key_ref{HKEY_CURRENT_USER, {}};
    // Classes are written to their real place under the user or the machine, as per_user decides,
    // not through the merged view.
    if (name == u"HKCR" || name == u"HKEY_CLASSES_ROOT")
      return key_ref{context_.per_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, u"Software\\Classes"};
    return std::nullopt;
  }

  // Below a key the run created, nothing needs recording: removing that key undoes it all.
  bool inside_created(const key_ref& key) const {
    for (const key_ref& made : created_) {
      // The added backslash keeps siblings apart: after "Software\App" was made, "Software\App\x"
      // is inside it and "Software\Apple" is not.
      if (made.root == key.root && (key.path == made.path || key.path.starts_with(made.path + u"\\")))
        return true;
    }
    return false;
  }

  // Opens (making when missing) `path`; the first missing key of the path is recorded first.
  bool create(const key_ref& key) {
    if (!inside_created(key) && !key_exists(key.root, key.path)) {
      std::u16string first_missing;
      std::size_t from = 0;
      // Finds the topmost missing key. For "Software\A\B" with just "Software" present, "Software"
      // passes, "Software\A" is missing and is recorded; removing it later takes "B" along.
      for (;;) {
        const std::size_t slash = key.path.find(u'\\', from);
        first_missing = key.path.substr(0, slash);
        if (slash == std::u16string::npos || !key_exists(key.root, first_missing)) break;
        from = slash + 1;
      }
      // Asked before anything is made, so a refusal leaves the registry as it was.
      if (context_.observer && FAILED(context_.observer->before_create_key(key.root, first_missing)))
        return false;
      created_.push_back({key.root, first_missing});
    }
    HKEY h = nullptr;
    if (RegCreateKeyExW(key.root, key.path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &h,
                        nullptr) != 0)
      return false;
    RegCloseKey(h);
    return true;
  }

  void set_value(const key_ref& key, const std::u16string& name, const rgs_entry::value_t& value) {
    // A value inside a key made by this run is not reported, since undoing the key removes it.
    if (context_.observer && !inside_created(key) &&
        FAILED(context_.observer->before_change_value(key.root, key.path, name)))
      return;
    if (value.kind == rgs_entry::value_kind::string) {
      const std::u16string text = expand_script_text(value.text, context_);
      RegSetKeyValueW(key.root, key.path.c_str(), name.c_str(), REG_SZ, text.data(), DWORD(text.size() * 2));
    } else {
      std::uint32_t n = 0;
      // Stops at the first character that is not a digit: "12ab" gives 12 and "abc" gives 0.
      // Larger numbers wrap at 32 bits.
      for (char16_t c : value.text) {
        if (c < u'0' || c > u'9') break;
        n = n * 10 + std::uint32_t(c - u'0');
      }
      RegSetKeyValueW(key.root, key.path.c_str(), name.c_str(), REG_DWORD, &n, sizeof n);
    }
  }

  // A val entry writes to the parent; any other makes a key, sets its default value and descends.
  // ForceRemove and NoRemove change nothing here; they matter to unregister_children.
  void register_children(const key_ref& parent, const std::vector<rgs_entry>& children) {
    for (const rgs_entry& e : children) {
      if (e.prefix == rgs_entry::word::val) {
        if (e.value) set_value(parent, e.name, *e.value);
        continue;
      }
      // Key names are expanded, while the names of values are used as written.
      const key_ref key{parent.root, join(parent.path, expand_script_text(e.name, context_))};
      // Without its key the whole subtree is skipped, and the next sibling goes on.
      if (!create(key)) continue;
      if (e.value) set_value(key, {}, *e.value);
      register_children(key, e.children);
    }
  }

  // NoRemove cleans below the key and keeps it, ForceRemove deletes the tree without visiting the
  // children, and a plain key goes after its children when no sub-keys remain.
  void unregister_children(const key_ref& parent, const std::vector<rgs_entry>& children) {
    for (const rgs_entry& e : children) {
      if (e.prefix == rgs_entry::word::val) {
        if (e.value) {
          if (context_.observer &&
              FAILED(context_.observer->before_change_value(parent.root, parent.path, e.name)))
            continue;
          // An empty path means the root itself, which the call takes as null.
          RegDeleteKeyValueW(parent.root, parent.path.empty() ? nullptr : parent.path.c_str(),
                             e.name.c_str());
        } else {
          unregister_children(parent, e.children);
        }
        continue;
      }
      const key_ref key{parent.root, join(parent.path, expand_script_text(e.name, context_))};
      if (!key_exists(key.root, key.path)) continue;  // open only: unregistering makes nothing
      if (e.prefix == rgs_entry::word::no_remove) {
        unregister_children(key, e.children);
        continue;
      }
      // Children go first so that the sub-key test sees just what the script did not remove. If
      // another program added "App\Other", "App" stays; leftover values alone do not keep it.
      if (e.prefix != rgs_entry::word::force_remove) unregister_children(key, e.children);
      if (e.prefix == rgs_entry::word::none && has_sub_keys(key)) continue;  // keys it does not know stay
      if (context_.observer && FAILED(context_.observer->before_delete_key(key.root, key.path))) continue;
      RegDeleteTreeW(key.root, key.path.c_str());
    }
  }

  static bool has_sub_keys(const key_ref& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_READ, &h) != 0) return false;
    DWORD subs = 0;
    RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subs, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(h);
    return subs != 0;
  }

  // A reference, so the context must outlive the run.
  const rgs_context& context_;
  // The topmost missing key of each path this run set out to make; inside_created reads it to
  // avoid recording keys twice.
  std::vector<key_ref> created_;
};

}  // namespace

rgs_parse_result parse_registry_script(std::u16string_view text) {
  rgs_parse_result result;
  try {
    result.hr = parser(text).script(result.entries);
  } catch (const expectation& e) {
    result.hr = E_INVALIDARG;
    result.expected = e.what;
    result.position = e.position;
  } catch (const too_deep&) {
    result.hr = E_INVALIDARG;
  }
  // Drops the entries read before the failure, so half a script cannot be run by mistake.
  if (FAILED(result.hr)) result.entries.clear();
  return result;
}

HRESULT read_registry_script(const std::filesystem::path& file, std::u16string& text) {
  std::vector<std::byte> bytes;
  try {
    bytes = read_whole_file(file, rgs_max_bytes);
  } catch (const quarn::details::hresult_error& e) {
    return e.hresult();
  }
  text.clear();
  // FF FE is the byte order mark of little-endian UTF-16; without it the bytes are decoded as
  // UTF-8.
  if (bytes.size() >= 2 && bytes[0] == std::byte{0xFF} && bytes[1] == std::byte{0xFE}) {
    // Leaves out the mark and any odd last byte: 7 bytes give 7 / 2 - 1 = 2 units.
    const std::size_t units = bytes.size() / 2 - 1;
    text.resize(units);
    for (std::size_t i = 0; i < units; ++i)
      text[i] = char16_t(std::to_integer<unsigned>(bytes[2 + 2 * i]) |
                         std::to_integer<unsigned>(bytes[3 + 2 * i]) << 8);
    return S_OK;
  }
  text = tess::utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return S_OK;
}

HRESULT run_registry_script(const std::vector<rgs_entry>& entries, bool do_register,
                            const rgs_context& context) {
  return runner(context).run(entries, do_register);
}

// `parsed` stays untouched when the file cannot be read. Otherwise it receives the parse result,
// whose hr can differ from the returned one if the run fails.
HRESULT run_registry_script_file(const std::filesystem::path& file, bool do_register,
                                 const rgs_context& context, rgs_parse_result* parsed) {
  std::u16string text;
  if (HRESULT hr = read_registry_script(file, text); FAILED(hr)) return hr;
  rgs_parse_result result = parse_registry_script(text);
  HRESULT hr = result.hr;
  if (SUCCEEDED(hr)) hr = run_registry_script(result.entries, do_register, context);
  if (parsed) *parsed = std::move(result);
  return hr;
}

// Rewrites "%name%" as "$(name)" and leaves the rest to expand_properties, so an unknown variable
// becomes empty and a value may hold references of its own. "%DIR%\100%%" turns into "$(DIR)\100%"
// first. A "$(" already in the text is treated as a reference as well.
std::u16string expand_script_text(std::u16string_view text, const rgs_context& context) {
  std::u16string converted;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      converted += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == u'%') {
      converted += u'%';
      ++i;
      continue;
    }
    const std::size_t end = text.find(u'%', i + 1);
    // A "%" without a partner is kept as plain text.
    if (end == std::u16string_view::npos) {
      converted += u'%';
      continue;
    }
    converted += u"$(";
    converted += text.substr(i + 1, end - i - 1);
    converted += u')';
    i = end;
  }
  property_map variables;
  // emplace keeps the first of two variables whose names differ just in case.
  for (const auto& [name, value] : context.variables) variables.emplace(property_name(name), value);
  // Not a path here: the path rule would turn the backslashes between registry keys into slashes.
  return expand_properties(variables, converted, false);
}

}  // namespace setup
