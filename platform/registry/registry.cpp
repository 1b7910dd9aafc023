// The Reg* calls over the journal-backed hives.
#include "platform/registry/registry.hpp"

#include <cassert>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "platform/base/utf.hpp"
#include "platform/registry/detail/hive.hpp"
#include "platform/registry/hive_location.hpp"
#include "platform/registry/key_contents.hpp"
#include "platform/registry/replace_key.hpp"

using tess::registry::detail::change;
using tess::registry::detail::hive;
using tess::registry::detail::key_node;
using tess::registry::detail::key_path;
using tess::registry::detail::no_change;

namespace tess::registry::detail {

// Implements the registry calls as reads and checked writes of a key tree kept by a hive object,
// one per hive file. A call turns its HKEY into an open_key, splits any sub-key text into parts,
// then passes a callback to the hive's read or write; the callback finds the node in the tree it
// is given and returns a Win32 error or 0. Writes describe their edit in a change and use the
// callback to fill in its path and refuse bad cases. Copies of an open_key share one key_place, so
// a path corrected in one call serves the next.
std::shared_ptr<hive> hive_for_root(HKEY root) {
  std::filesystem::path file;
  // Two predefined roots have a file. HKEY_CLASSES_ROOT gives null here, so resolve looks for it
  // among the open handles and the call ends in ERROR_INVALID_HANDLE.
  if (root == HKEY_CURRENT_USER)
    file = user_hive_path();
  else if (root == HKEY_LOCAL_MACHINE)
    file = machine_hive_path();
  else
    return nullptr;
  static std::mutex m;
  // Keyed by file rather than by root: should the path for a root change while the process runs,
  // the root gets another hive, while handles already open keep the one they hold. Entries are not
  // removed, so a hive lives as long as the process.
  static std::map<std::filesystem::path, std::shared_ptr<hive>> hives;
  std::lock_guard lock(m);
  auto& h = hives[file];
  if (!h) h = std::make_shared<hive>(file, root == HKEY_LOCAL_MACHINE);
  return h;
}

}  // namespace tess::registry::detail

namespace {

// Where an open key is: the path where it was last seen, its identity, and its node as of the
// tree's last change of structure. Guarded by the hive's mutex (it is used only in its calls).
struct key_place {
  // Names from the root down; may be out of date after a rename until node_of next runs.
  key_path path;
  // Tells this key from another one later created under the same path; 0 while no key has been
  // found.
  std::uint64_t id = 0;
  // Borrowed from the hive's tree, so it may be used only after its stamp has been compared with
  // the root's.
  const key_node* node = nullptr;
  std::uint64_t stamp = 0;  // the root's stamp when `node` was found
};

// An open key: its hive, access and place (none for a predefined root). A key that was renamed
// is found again by its identity, so a handle stays with its key.
struct open_key {
  std::shared_ptr<hive> store;
  // Shared by the copies that resolve hands out, so a path or node refreshed through one copy is
  // seen by the later calls on the same handle.
  std::shared_ptr<key_place> place;
  REGSAM access = 0;
};

// Guards the set of handles and the lifetime of the objects in it; the trees have their own
// locking in the hive.
std::mutex handles_mutex;
std::unordered_set<open_key*> handles;

// Returns a copy, made under the lock, so a call in progress keeps its hive and place alive even
// if another thread closes the handle meanwhile.
std::optional<open_key> resolve(HKEY key) {
  if (auto h = tess::registry::detail::hive_for_root(key))
    return open_key{h, nullptr, KEY_ALL_ACCESS | DELETE};
  std::lock_guard lock(handles_mutex);
  auto* k = reinterpret_cast<open_key*>(key);
  // Membership is tested on the pointer value alone; the pointer must not be followed before this,
  // since a closed or made-up handle may point to freed memory.
  if (!handles.count(k)) return std::nullopt;
  return *k;
}

HKEY new_handle(open_key k) {
  auto* p = new open_key(std::move(k));
  std::lock_guard lock(handles_mutex);
  handles.insert(p);
  return reinterpret_cast<HKEY>(p);
}

// Splits "a\b\c" into its parts; a null or empty text gives none. Empty parts (a leading or
// doubled backslash) and over-long names are refused; one trailing backslash is allowed.
LSTATUS split(LPCWSTR text, key_path& out) {
  if (!text) return ERROR_SUCCESS;
  std::u16string_view s(text, tess::u16_length(text));
  // With one trailing backslash dropped, "a\b\" gives a and b, and "\" alone counts as empty.
  // "a\\" still leaves "a\", whose second part is empty, and is refused.
  if (!s.empty() && s.back() == u'\\') s.remove_suffix(1);
  if (s.empty()) return ERROR_SUCCESS;
  std::size_t start = 0;
  while (true) {
    std::size_t end = s.find(u'\\', start);
    std::u16string_view part = s.substr(start, end == s.npos ? s.npos : end - start);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (part.size() > REG_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
    out.emplace_back(part);
    // Checked after the part is added, so 512 parts pass and the 513th fails. On failure `out`
    // keeps the parts read so far; callers return without using it.
    if (out.size() > REG_MAX_DEPTH) return ERROR_INVALID_PARAMETER;
    if (end == s.npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// Walks down the first `depth` parts of `path`. Depth 0 gives `root` itself, and a missing part
// ends the walk with null. `root` may be any node, so a walk can also start at an open key.
const key_node* find(const key_node& root, const key_path& path, std::size_t depth) {
  const key_node* n = &root;
  for (std::size_t i = 0; i < depth && n; ++i) n = n->child(path[i]);
  return n;
}

// A predefined root has no place; path_of returns a reference and needs an empty path that
// outlives the call.
const key_path no_path;

// The reference follows the place, so call node_of first where the path must be current: it may
// replace the path after a rename.
const key_path& path_of(const open_key& k) { return k.place ? k.place->path : no_path; }

// The node of an open key. The node found last serves while the tree's structure is unchanged;
// otherwise the key is looked up by its path, and by its identity when it was renamed (in this
// process or another), which brings the path up to date. ERROR_KEY_DELETED when it has gone.
LSTATUS node_of(const key_node& root, const open_key& k, const key_node*& out) {
  if (!k.place) {
    out = &root;
    return ERROR_SUCCESS;
  }
  key_place& p = *k.place;
  // An equal stamp means no node has moved or gone since the last lookup, which spares a walk from
  // the root on each call.
  if (p.node && p.stamp == root.stamp) {
    assert(find(root, p.path, p.path.size()) == p.node && p.node->id == p.id);
    out = p.node;
    return ERROR_SUCCESS;
  }
  out = find(root, p.path, p.path.size());
  // The path alone is not enough: if key A was renamed to B and a new A was made, the walk finds
  // the new A. The differing id sends the lookup on to search by identity.
  if (!out || out->id != p.id) {
    key_path moved;
    if (!tess::registry::detail::path_of(root, p.id, moved)) {
      out = nullptr;
      // Forgets the old pointer, which may no longer refer to a live node; the next call then
      // looks the key up again instead of trusting it.
      p.node = nullptr;
      return ERROR_KEY_DELETED;
    }
    out = find(root, moved, moved.size());
    p.path = std::move(moved);
  }
  // Node and stamp are stored together; a new stamp beside an old node would make the shortcut
  // above return the wrong node.
  p.node = out;
  p.stamp = root.stamp;
  return ERROR_SUCCESS;
}

// `k`'s path (brought up to date) followed by the parts of `sub_key`.
LSTATUS path_below(const key_node& root, const open_key& k, const key_path& sub_key, key_path& out) {
  const key_node* n;
  if (LSTATUS e = node_of(root, k, n); e != ERROR_SUCCESS) return e;
  out = path_of(k);
  out.insert(out.end(), sub_key.begin(), sub_key.end());
  return ERROR_SUCCESS;
}

// A null name becomes the empty one, which is how the key's default value is named.
std::u16string value_name(LPCWSTR name) { return name ? std::u16string(name, tess::u16_length(name)) : u""; }

// Shared body of the open and create calls. It first tries a read, which is enough when the key
// exists, and goes on to a write only for a missing key that may be created. A handle is made only
// on success; otherwise *result stays null.
LSTATUS open_or_create(HKEY key, LPCWSTR sub_key, REGSAM sam, PHKEY result, DWORD* disposition, bool create) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto base = resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  key_path sub;
  if (LSTATUS e = split(sub_key, sub); e != ERROR_SUCCESS) return e;
  // The 32-bit and 64-bit view flags are dropped because both views are the same store here:
  // 0x20119 is kept as 0x20019, plain KEY_READ.
  open_key k{base->store, std::make_shared<key_place>(), sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY)};
  // MAXIMUM_ALLOWED is a request rather than a right, so it is replaced by the full set that later
  // access tests look at.
  if (k.access & MAXIMUM_ALLOWED) k.access = KEY_ALL_ACCESS;
  key_place& place = *k.place;
  const key_node* base_node = nullptr;
  // Where the key is now, and its identity.
  auto locate = [&](const key_node& root) -> DWORD {
    // Runs under the hive's read and again under its write, so it overwrites the whole place
    // rather than adding to it: the base key may have been renamed in between.
    if (DWORD err = node_of(root, *base, base_node); err != 0) return err;
    const key_path& base_path = path_of(*base);
    // split limits only the sub-key's own parts; here the sum counts. A base 510 levels deep with
    // a sub-key of 3 parts would make 513 and is refused.
    if (base_path.size() + sub.size() > REG_MAX_DEPTH) return ERROR_INVALID_PARAMETER;
    place.path.reserve(base_path.size() + sub.size());
    place.path.assign(base_path.begin(), base_path.end());
    place.path.insert(place.path.end(), sub.begin(), sub.end());
    place.node = find(*base_node, sub, sub.size());
    place.id = place.node ? place.node->id : 0;
    place.stamp = root.stamp;
    return 0;
  };
  LSTATUS e = k.store->read(locate);
  if (e != ERROR_SUCCESS) return e;
  bool existed = place.node != nullptr;
  if (!existed) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    // The right to create is asked of the base handle, and only once the key is known to be
    // missing, so a read-only handle can still open existing keys through the create call.
    if (!(base->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    change c{change::create_key, {}, {}, 0, {}};
    bool created = false;
    e = k.store->write(
        c,
        [&](const key_node& root) -> DWORD {
          // Looks again in the tree the write is about to change, since another thread or process
          // may have created the key after the read.
          if (DWORD err = locate(root); err != 0) return err;
          existed = place.node != nullptr;
          // Points at the place's own path instead of copying it, so `place` must stay alive and
          // its path unchanged until the write returns.
          c.key_path_ref = &place.path;
          // The walk may start at the base key's node.
          c.key = base_node;
          // Says how many leading parts of the path c.key already covers: for base Software\A and
          // sub-key B the path has 3 parts and the depth is 2.
          c.key_depth = path_of(*base).size();
          return existed ? no_change : 0;
        },
        [&](const key_node& root) {
          // Appending a long queue may have read the tree again, without the base's node.
          place.node = root.stamp == place.stamp ? find(*base_node, sub, sub.size())
                                                 : find(root, place.path, place.path.size());
          place.stamp = root.stamp;
          // Runs on the tree after the write, so the new node and its id come from the tree
          // itself; the id is what node_of later compares.
          created = place.node && !existed;
          if (place.node) place.id = place.node->id;
        });
    if (e != ERROR_SUCCESS) return e;
    // Covers a key that someone else made between the read and the write: nothing was created
    // here, so the disposition says opened.
    existed = !created;
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = new_handle(std::move(k));
  return ERROR_SUCCESS;
}

// Copies `name` into a caller buffer of *length units (room for the NUL included).
LSTATUS copy_name(const std::u16string& name, LPWSTR out, DWORD* length) {
  if (!out || !length) return ERROR_INVALID_PARAMETER;
  // The length counts UTF-16 units. "Path" needs a *length of at least 5, and on success *length
  // becomes 4. When the buffer is too small, neither it nor *length is changed.
  if (name.size() + 1 > *length) {
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, name.data(), name.size() * 2);
  out[name.size()] = 0;
  *length = DWORD(name.size());
  return ERROR_SUCCESS;
}

// Follows the Win32 size protocol: *size is the room on entry and the data's full size on return,
// also with ERROR_MORE_DATA or a null `out`, so a caller can ask for the size first and allocate.
// Sizes are in bytes.
LSTATUS copy_data(const std::vector<BYTE>& data, BYTE* out, DWORD* size) {
  if (!size) return out ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  // Kept before *size is overwritten, as the comparison below needs the room the caller gave.
  const DWORD have = *size;
  *size = DWORD(data.size());
  if (!out) return ERROR_SUCCESS;
  if (data.size() > have) return ERROR_MORE_DATA;
  // An empty vector may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
  return ERROR_SUCCESS;
}

// Shared by setting and deleting a value. An empty `sub_key` means the open key itself, found
// through its place; otherwise the target is found by its full path. Rights and name length are
// tested before the hive is involved.
LSTATUS write_value(open_key& k, const key_path& sub_key, change::kind op, std::u16string name, DWORD type,
                    std::vector<BYTE> data) {
  if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (name.size() > REG_MAX_VALUE_NAME) return ERROR_INVALID_PARAMETER;
  change c{op, {}, std::move(name), type, std::move(data)};
  return LSTATUS(k.store->write(c, [&](const key_node& root) -> DWORD {
    const key_node* n = nullptr;
    if (sub_key.empty()) {
      if (LSTATUS e = node_of(root, k, n); e != ERROR_SUCCESS) return DWORD(e);
      // The record takes the key's path from its place; the tree is changed at its node.
      c.key = n;
      c.key_path_ref = &path_of(k);
      c.key_depth = path_of(k).size();
    } else {
      if (DWORD e = path_below(root, k, sub_key, c.path); e != 0) return e;
      n = find(root, c.path, c.path.size());
    }
    if (!n) return sub_key.empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    // Reports a missing value as an error from the check, so no record is written for a deletion
    // that would change nothing.
    if (op == change::delete_value && !const_cast<key_node*>(n)->value(c.name)) return ERROR_FILE_NOT_FOUND;
    return 0;
  }));
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM sam, PHKEY result) {
  return open_or_create(key, sub_key, sam, result, nullptr, false);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM sam,
                        const SECURITY_ATTRIBUTES*, PHKEY result, DWORD* disposition) {
  return open_or_create(key, sub_key, sam, result, disposition, true);
}

LSTATUS RegOpenKeyTransactedW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM sam, PHKEY result, HANDLE,
                              PVOID) {
  return RegOpenKeyExW(key, sub_key, options, sam, result);
}

LSTATUS RegCreateKeyTransactedW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR class_name, DWORD options,
                                REGSAM sam, const SECURITY_ATTRIBUTES* security, PHKEY result,
                                DWORD* disposition, HANDLE, PVOID) {
  return RegCreateKeyExW(key, sub_key, reserved, class_name, options, sam, security, result, disposition);
}

LSTATUS RegCloseKey(HKEY key) {
  // Predefined roots are not allocated, so closing one does nothing and succeeds.
  if (tess::registry::detail::hive_for_root(key)) return ERROR_SUCCESS;
  auto* k = reinterpret_cast<open_key*>(key);
  {
    std::lock_guard lock(handles_mutex);
    // Taking the handle out of the set under the lock lets just one of two racing closes succeed;
    // the other gets ERROR_INVALID_HANDLE and does not reach the delete.
    if (!handles.erase(k)) return ERROR_INVALID_HANDLE;
  }
  delete k;
  return ERROR_SUCCESS;
}

// Only tests the handle. Nothing is written here, and an open write batch is not committed by it.
LSTATUS RegFlushKey(HKEY key) { return resolve(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name_text, DWORD*, DWORD* type, BYTE* data,
                         DWORD* data_size) {
  auto k = resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (data && !data_size) return ERROR_INVALID_PARAMETER;
  const std::u16string name = value_name(value_name_text);
  return LSTATUS(k->store->read([&](const key_node& root) -> DWORD {
    const key_node* n;
    if (DWORD e = node_of(root, *k, n); e != 0) return e;
    const auto* v = const_cast<key_node*>(n)->value(name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    return copy_data(v->data, data, data_size);
  }));
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name_text, DWORD, DWORD type, const BYTE* data,
                       DWORD data_size) {
  auto k = resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  // A null pointer with size 0 is allowed and stores an empty value; with a size there would be
  // nothing to read from.
  if (!data && data_size) return ERROR_NOACCESS;
  std::vector<BYTE> bytes(data, data + (data ? data_size : 0));
  return write_value(*k, {}, change::set_value, value_name(value_name_text), type, std::move(bytes));
}

LSTATUS RegSetKeyValueW(HKEY key, LPCWSTR sub_key, LPCWSTR value_name_text, DWORD type, LPCVOID data,
                        DWORD data_size) {
  // Creates the sub-key if needed, or reopens `key` when sub_key is null, then sets the value.
  // These are two separate writes: if the second fails, for example on an over-long value name, a
  // key created by the first stays.
  HKEY sub;
  if (LSTATUS e = RegCreateKeyExW(key, sub_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &sub, nullptr); e != 0)
    return e;
  LSTATUS e = RegSetValueExW(sub, value_name_text, 0, type, static_cast<const BYTE*>(data), data_size);
  RegCloseKey(sub);
  return e;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR value_name_text) {
  auto k = resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  return write_value(*k, {}, change::delete_value, value_name(value_name_text), 0, {});
}

LSTATUS RegDeleteKeyValueW(HKEY key, LPCWSTR sub_key, LPCWSTR value_name_text) {
  auto k = resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  key_path sub;
  if (LSTATUS e = split(sub_key, sub); e != ERROR_SUCCESS) return e;
  if (!sub.empty()) k->access |= KEY_SET_VALUE;  // the call opens the sub-key itself
  return write_value(*k, sub, change::delete_value, value_name(value_name_text), 0, {});
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* name_length, DWORD*, LPWSTR class_name,
                      DWORD* class_length, FILETIME* last_write) {
  auto k = resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  // Each index is looked up in a read of its own, so changes between calls can shift the entries;
  // query_key_contents takes them all in one read.
  return LSTATUS(k->store->read([&](const key_node& root) -> DWORD {
    const key_node* n;
    if (DWORD e = node_of(root, *k, n); e != 0) return e;
    const key_node* child = n->child_at(index);
    if (!child) return ERROR_NO_MORE_ITEMS;
    if (DWORD e = copy_name(child->name, name, name_length); e != 0) return e;
    // Keys have no class here, so a caller who asks gets an empty string of length 0.
    if (class_name && class_length && *class_length) class_name[0] = 0;
    if (class_length) *class_length = 0;
    if (last_write) *last_write = child->last_write;
    return 0;
  }));
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* name_length, DWORD*, DWORD* type, BYTE* data,
                      DWORD* data_size) {
  auto k = resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  return LSTATUS(k->store->read([&](const key_node& root) -> DWORD {
    const key_node* n;
    if (DWORD e = node_of(root, *k, n); e != 0) return e;
    if (index >= n->values.size()) return ERROR_NO_MORE_ITEMS;
    const auto& v = n->values[index];
    // The name goes first and replaces *name_length with the length without the NUL. If the data
    // then returns ERROR_MORE_DATA, the caller must reset *name_length before trying again, or
    // "Path" would be offered 4 units where it needs 5.
    if (DWORD e = copy_name(v.name, name, name_length); e != 0) return e;
    if (type) *type = v.type;
    return copy_data(v.data, data, data_size);
  }));
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR class_name, DWORD* class_length, DWORD*, DWORD* sub_keys,
                         DWORD* max_sub_key_length, DWORD* max_class_length, DWORD* values,
                         DWORD* max_value_name_length, DWORD* max_value_length, DWORD* security_descriptor,
                         FILETIME* last_write) {
  auto k = resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  return LSTATUS(k->store->read([&](const key_node& root) -> DWORD {
    const key_node* n;
    if (DWORD e = node_of(root, *k, n); e != 0) return e;
    // Name maxima are in UTF-16 units without the NUL, the data maximum in bytes; all stay 0 for
    // an empty key. With values "A" and "Path" the name maximum is 4, so RegEnumValueW needs a
    // buffer of 5.
    DWORD max_key = 0, max_name = 0, max_data = 0;
    for (const auto& [f, c] : n->children) max_key = std::max<DWORD>(max_key, DWORD(c->name.size()));
    for (const auto& v : n->values) {
      max_name = std::max<DWORD>(max_name, DWORD(v.name.size()));
      max_data = std::max<DWORD>(max_data, DWORD(v.data.size()));
    }
    if (class_name && class_length && *class_length) class_name[0] = 0;
    if (class_length) *class_length = 0;
    if (sub_keys) *sub_keys = DWORD(n->children.size());
    if (max_sub_key_length) *max_sub_key_length = max_key;
    if (max_class_length) *max_class_length = 0;
    if (values) *values = DWORD(n->values.size());
    if (max_value_name_length) *max_value_name_length = max_name;
    if (max_value_length) *max_value_length = max_data;
    if (security_descriptor) *security_descriptor = 0;
    if (last_write) *last_write = n->last_write;
    return 0;
  }));
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
  auto k = resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  key_path sub;
  if (LSTATUS e = split(sub_key, sub); e != ERROR_SUCCESS) return e;
  change c{change::delete_tree, {}, {}, 0, {}};
  return LSTATUS(k->store->write(c, [&](const key_node& root) -> DWORD {
    if (DWORD e = path_below(root, *k, sub, c.path); e != 0) return e;
    // An empty path is the root of the hive, which cannot be deleted. An empty sub-key below the
    // root is fine and means the open key itself.
    if (c.path.empty()) return ERROR_ACCESS_DENIED;
    const key_node* n = find(root, c.path, c.path.size());
    if (!n) return ERROR_FILE_NOT_FOUND;
    return n->children.empty() ? 0 : ERROR_ACCESS_DENIED;
  }));
}

// The view in the REGSAM argument is ignored, as there is one store for both views.
LSTATUS RegDeleteKeyExW(HKEY key, LPCWSTR sub_key, REGSAM, DWORD) { return RegDeleteKeyW(key, sub_key); }

LSTATUS RegDeleteKeyTransactedW(HKEY key, LPCWSTR sub_key, REGSAM, DWORD, HANDLE, PVOID) {
  return RegDeleteKeyW(key, sub_key);
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR sub_key) {
  auto k = resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  key_path sub;
  if (LSTATUS e = split(sub_key, sub); e != ERROR_SUCCESS) return e;
  // Without a sub-key the open key stays and only its contents go (clear_tree); with one, the
  // named key goes as well (delete_tree).
  const bool whole = sub.empty();
  change c{whole ? change::clear_tree : change::delete_tree, {}, {}, 0, {}};
  return LSTATUS(k->store->write(c, [&](const key_node& root) -> DWORD {
    if (DWORD e = path_below(root, *k, sub, c.path); e != 0) return e;
    if (!whole && c.path.empty()) return ERROR_ACCESS_DENIED;
    const key_node* n = find(root, c.path, c.path.size());
    if (!n) return whole ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    return 0;
  }));
}

namespace {

// A single key name: not empty, not a path, within the length limit.
bool plain_key_name(std::u16string_view name) {
  return !name.empty() && name.size() <= REG_MAX_KEY_NAME && name.find(u'\\') == name.npos;
}

std::u16string key_name(LPCWSTR text) { return text ? std::u16string(text, tess::u16_length(text)) : u""; }

}  // namespace

LSTATUS RegRenameKey(HKEY key, LPCWSTR sub_key, LPCWSTR new_name) {
  auto k = resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!new_name) return ERROR_INVALID_PARAMETER;
  const std::u16string target = key_name(new_name);
  if (!plain_key_name(target)) return ERROR_INVALID_PARAMETER;
  key_path sub;
  if (LSTATUS e = split(sub_key, sub); e != ERROR_SUCCESS) return e;
  change c{change::rename_key, {}, target, 0, {}};
  return LSTATUS(k->store->write(c, [&](const key_node& root) -> DWORD {
    if (DWORD e = path_below(root, *k, sub, c.path); e != 0) return e;
    if (c.path.empty()) return ERROR_ACCESS_DENIED;
    // The last part is the key to rename and the parts before it lead to its parent, where the new
    // name must be free.
    const key_node* parent = find(root, c.path, c.path.size() - 1);
    const key_node* n = parent ? parent->child(c.path.back()) : nullptr;
    if (!n) return ERROR_FILE_NOT_FOUND;
    const key_node* other = parent->child(target);
    // Finding the key itself under the new name is allowed, which lets a rename change only the
    // case of letters, such as "tools" to "Tools".
    if (other && other != n) return ERROR_ALREADY_EXISTS;
    return 0;
  }));
}

namespace tess::registry {

LSTATUS replace_key(HKEY parent, LPCWSTR replacement, LPCWSTR current, LPCWSTR backup) {
  auto k = resolve(parent);
  if (!k) return ERROR_INVALID_HANDLE;
  const std::u16string from = key_name(replacement), to = key_name(current), aside = key_name(backup);
  // An empty backup name is valid and means that the old key is not kept; the other two names are
  // required.
  if (!plain_key_name(from) || !plain_key_name(to) || (!aside.empty() && !plain_key_name(aside)))
    return ERROR_INVALID_PARAMETER;
  using tess::registry::detail::fold;
  // Compared in folded form, as the tree tells siblings apart by it: "Data" and "DATA" would be
  // one key in two roles.
  if (fold(from) == fold(to) || fold(from) == fold(aside) || fold(to) == fold(aside))
    return ERROR_INVALID_PARAMETER;
  change c = tess::registry::detail::make_replace_change({from}, to, aside);
  return LSTATUS(k->store->write(c, [&](const key_node& root) -> DWORD {
    // Sets the change's path to that of the replacement key, below the parent's current path in
    // case the parent was renamed. Dropping the last part therefore leads back to the parent.
    if (DWORD e = path_below(root, *k, {from}, c.path); e != 0) return e;
    const key_node* parent_node = find(root, c.path, c.path.size() - 1);
    // Only the replacement has to exist; a missing `current` is no error, as on a first save.
    return parent_node->child(from) ? 0 : ERROR_FILE_NOT_FOUND;
  }));
}

}  // namespace tess::registry

LSTATUS tess::registry::query_key_contents(HKEY key, key_contents& out) {
  return query_key_contents(key, nullptr, out);
}

LSTATUS tess::registry::query_key_contents(HKEY key, LPCWSTR sub_key, key_contents& out) {
  // Cleared before anything can fail, so the caller never sees contents from an earlier call
  // beside an error.
  out = {};
  auto k = resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  key_path sub;
  if (LSTATUS e = split(sub_key, sub); e != ERROR_SUCCESS) return e;
  return LSTATUS(k->store->read([&](const key_node& root) -> DWORD {
    const key_node* n;
    if (DWORD e = node_of(root, *k, n); e != 0) return e;
    // Walks from the open key's node rather than from the root; with no parts it stays at that
    // node.
    n = find(*n, sub, sub.size());
    if (!n) return ERROR_FILE_NOT_FOUND;
    out.values.reserve(n->values.size());
    // Names and data are copied while the read is in progress, because the nodes belong to the
    // hive and may change once it ends.
    for (const auto& v : n->values) out.values.push_back({v.name, v.type, v.data});
    out.sub_keys.reserve(n->children.size());
    // The map is keyed by the folded name; the child's own name keeps the letters as they were
    // written.
    for (const auto& [folded, child] : n->children) out.sub_keys.push_back(child->name);
    return 0;
  }));
}
