// Journal-backed hive: replay, durable append, compaction.
#include "platform/registry/detail/hive.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#include <xxhash.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <set>

#include "platform/base/hresult.hpp"
#include "platform/base/positioned_io.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"

namespace tess::registry::detail {
namespace {

constexpr char magic[8] = {'T', 'E', 'S', 'S', 'H', 'I', 'V', 'E'};
// Version 1 files hold only records with whole paths; version 2 ones also records whose path
// continues the previous record's (an older reader refuses those files rather than cut them off).
constexpr std::uint32_t format_version = 2;
constexpr std::uint32_t first_format_version = 1;
constexpr std::uint64_t header_size = 12;
// Marks a record kind whose path keeps the first parts of the previous record's path.
constexpr BYTE relative_path = 0x80;

std::atomic<std::size_t> fail_append_after{SIZE_MAX};
std::atomic<std::uint64_t> next_key_id{1};
std::atomic<std::size_t> records_before_failure{0};
// A queue longer than this is appended before its batch commits rather than held in memory.
constexpr std::size_t max_queue = 32u << 20;
constexpr std::size_t default_queue_block = 1u << 20;
std::atomic<std::size_t> queue_block{default_queue_block};

// The checksum of an encoded record: records whose path continues the previous record's (the
// first byte says so) take the low half of XXH3-64, the others CRC-32 (ISO-HDLC).
std::uint32_t checksum(const BYTE* p, std::size_t n) {
  if (n > 0 && (p[0] & relative_path)) return std::uint32_t(::XXH3_64bits(p, n));
  return std::uint32_t(::crc32_z(::crc32_z(0, nullptr, 0), p, n));
}

void store_u32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (8 * i));
}
void put_u32(std::vector<BYTE>& out, std::uint32_t v) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  store_u32(out.data() + at, v);
}
std::uint32_t get_u32(const BYTE* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
void put_utf16(std::vector<BYTE>& out, std::u16string_view s) {
  const std::size_t at = out.size();
  out.resize(at + 2 * s.size());
  BYTE* p = out.data() + at;
  for (char16_t c : s) {
    *p++ = BYTE(c);
    *p++ = BYTE(c >> 8);
  }
}
std::u16string get_utf16(const BYTE* p, std::size_t units) {
  std::u16string s(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) s[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
  return s;
}

// Bounds-checked reader over one record's bytes.
struct cursor {
  const BYTE* p;
  std::size_t left;
  bool u32(std::uint32_t& v) {
    if (left < 4) return false;
    v = get_u32(p);
    p += 4;
    left -= 4;
    return true;
  }
  bool str(std::u16string& s) {
    std::uint32_t n;
    if (!u32(n) || n > left / 2) return false;
    s = get_utf16(p, n);
    p += 2 * std::size_t(n);
    left -= 2 * std::size_t(n);
    return true;
  }
};

// A key's last write time, in 100-ns intervals since 1601-01-01. It is taken at every change,
// so from the coarse clock (a few milliseconds fine), which reads no clock source.
FILETIME now_filetime() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  const std::int64_t t = std::int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + 116444736000000000LL;
  return FILETIME{DWORD(t), DWORD(std::uint64_t(t) >> 32)};
}

key_node* find(key_node& root, const key_path& path, std::size_t depth) {
  key_node* n = &root;
  for (std::size_t i = 0; i < depth && n; ++i) n = n->child(path[i]);
  return n;
}

// Opens `folder`, making the parts of it that are missing (the last with `mode`, the others 0777
// less the umask). The parts made here and the last one are opened without following links, so
// that a link planted there fails; the parts that were there are taken as they are.
tess::unique_fd open_folder(const std::filesystem::path& folder, mode_t mode) {
  const std::filesystem::path normal = folder.lexically_normal();
  std::vector<std::string> parts;
  for (const auto& part : normal.relative_path())
    if (!part.empty() && part != ".") parts.push_back(part.string());
  if (parts.empty()) {
    errno = ENOENT;
    return {};
  }
  tess::unique_fd at(normal.is_absolute() ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                          : ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t i = 0; at && i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const int flags = O_DIRECTORY | O_CLOEXEC | (last ? O_RDONLY | O_NOFOLLOW : O_PATH);
    tess::unique_fd next(::openat(at.get(), parts[i].c_str(), flags));
    if (!next && errno == ENOENT) {
      if (::mkdirat(at.get(), parts[i].c_str(), last ? mode : 0777) != 0 && errno != EEXIST) {
        errno = ENOENT;  // a folder this user may not make is one that is not there
        return {};
      }
      next.reset(::openat(at.get(), parts[i].c_str(), flags | O_NOFOLLOW));
    }
    struct stat st;
    if (!next && errno == ENOTDIR && ::fstatat(at.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
      errno = ELOOP;  // O_DIRECTORY saw the link itself
    at = std::move(next);
  }
  return at;
}

// The error of a write that failed with `err`: a full disk is named as such.
DWORD write_error(int err) {
  return err == ENOSPC || err == EDQUOT ? ERROR_DISK_FULL : ERROR_REGISTRY_IO_FAILED;
}

// The error of an open that failed; a link where a file or folder of the hive belongs is refused
// as one that is not the caller's.
DWORD open_error() { return errno == ELOOP ? ERROR_ACCESS_DENIED : win32_error_from_errno(errno); }

BYTE* store_str(BYTE* p, std::u16string_view s) {
  store_u32(p, std::uint32_t(s.size()));
  p += 4;
  for (char16_t c : s) {
    *p++ = BYTE(c);
    *p++ = BYTE(c >> 8);
  }
  return p;
}

// How many leading parts of `previous` the path `path` keeps.
std::size_t kept_parts(const key_path& previous, const key_path& path) {
  std::size_t keep = 0;
  while (keep < previous.size() && keep < path.size() && previous[keep] == path[keep]) ++keep;
  return keep;
}

// What a record holds, without copies of it.
struct record_fields {
  change::kind op;
  const key_path& path;
  std::u16string_view name;
  DWORD type;
  const BYTE* data;
  std::size_t data_size;
};

record_fields fields_of(const change& c) {
  return {c.op, c.full_path(), c.name, c.type, c.data.data(), c.data.size()};
}

// The encoded size of a record with the first `keep` parts of its path left out (and, when
// `relative`, their count stored instead).
std::size_t encoded_size(const record_fields& r, bool relative, std::size_t keep) {
  std::size_t size = 1 + (relative ? 4 : 0) + 4 + 4 + 2 * r.name.size() + 4 + 4 + r.data_size;
  for (std::size_t i = keep; i < r.path.size(); ++i) size += 4 + 2 * r.path[i].size();
  return size;
}

// Writes the encoded change at `p` (encoded_size bytes). Records with a relative path hold the
// number of parts kept from the previous record's path and the parts after them.
void encode_at(BYTE* p, [[maybe_unused]] std::size_t size, const record_fields& r, bool relative,
               std::size_t keep) {
  [[maybe_unused]] const BYTE* const start = p;
  const key_path& path = r.path;
  *p++ = BYTE(r.op) | (relative ? relative_path : 0);
  if (relative) {
    store_u32(p, std::uint32_t(keep));
    p += 4;
  }
  store_u32(p, std::uint32_t(path.size() - keep));
  p += 4;
  for (std::size_t i = keep; i < path.size(); ++i) p = store_str(p, path[i]);
  p = store_str(p, r.name);
  store_u32(p, r.type);
  store_u32(p + 4, std::uint32_t(r.data_size));
  p += 8;
  if (r.data_size) std::memcpy(p, r.data, r.data_size);
  assert(p + r.data_size == start + size);
}

// Makes `context` the path of the record just encoded, which kept `keep` of its parts.
void follow_path(key_path& context, const key_path& path, std::size_t keep) {
  context.resize(keep);
  context.insert(context.end(), path.begin() + std::ptrdiff_t(keep), path.end());
}

// Appends the record of `c` as the journal holds it: length, checksum, encoded change, its path
// relative to `context` (the path of the record before it, which becomes c's). Returns the
// length of the encoded change.
std::size_t append_frame(std::vector<BYTE>& out, const record_fields& r, key_path& context) {
  // Only a record of the previous record's key keeps its path: a damaged record then hides the
  // key of the rest of its key's run, never of the keys after it.
  const std::size_t same = kept_parts(context, r.path);
  const std::size_t keep = same == r.path.size() && same == context.size() ? same : 0;
  const std::size_t length = encoded_size(r, true, keep);
  const std::size_t start = out.size();
  out.resize(start + 8 + length);
  encode_at(out.data() + start + 8, length, r, true, keep);
  store_u32(out.data() + start, std::uint32_t(length));
  store_u32(out.data() + start + 4, checksum(out.data() + start + 8, length));
  follow_path(context, r.path, keep);
  return length;
}

// The length of the record framed at `p` (frame included).
std::size_t framed_size(const BYTE* p) { return 8 + std::size_t(get_u32(p)); }

using record_blocks = std::vector<std::vector<BYTE>>;

// Calls fn(frame) for each record framed in `blocks`, in order.
template <class Fn>
void for_each_record(const record_blocks& blocks, Fn&& fn) {
  for (const auto& block : blocks)
    for (std::size_t at = 0; at < block.size(); at += framed_size(block.data() + at)) fn(block.data() + at);
}

// How many bytes of `blocks` (framed records about to be appended) an injected failure lets
// through, or SIZE_MAX when none is due in them.
std::size_t injected_tear(const record_blocks& blocks) {
  if (fail_append_after.load() == SIZE_MAX) return SIZE_MAX;
  std::size_t before = 0, torn = SIZE_MAX;
  for_each_record(blocks, [&](const BYTE* frame) {
    if (torn != SIZE_MAX) return;
    if (records_before_failure.load() == 0) {
      torn = before + std::min(fail_append_after.exchange(SIZE_MAX), framed_size(frame));
      return;
    }
    --records_before_failure;
    before += framed_size(frame);
  });
  return torn;
}

// Writes the first `bytes` bytes of `blocks` at `offset` in vectored writes of at most IOV_MAX
// buffers, continuing after a partial write.
bool write_blocks(int fd, const record_blocks& blocks, std::size_t bytes, std::uint64_t offset) {
  std::vector<iovec> buffers;
  for (const auto& block : blocks) {
    const std::size_t n = std::min(bytes, block.size());
    if (n == 0) break;
    buffers.push_back({const_cast<BYTE*>(block.data()), n});
    bytes -= n;
  }
  std::size_t first = 0;
  while (first < buffers.size()) {
    const int count = int(std::min<std::size_t>(buffers.size() - first, IOV_MAX));
    ssize_t written = ::pwritev(fd, buffers.data() + first, count, off_t(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    offset += std::uint64_t(written);
    for (std::size_t left = std::size_t(written); left > 0;) {
      iovec& b = buffers[first];
      const std::size_t n = std::min(left, b.iov_len);
      b.iov_base = static_cast<BYTE*>(b.iov_base) + n;
      b.iov_len -= n;
      left -= n;
      if (b.iov_len == 0) ++first;
    }
  }
  return true;
}

void snapshot(const key_node& n, key_path& path, std::vector<BYTE>& out, std::uint64_t& records,
              key_path& context) {
  if (!path.empty()) {
    append_frame(out, {change::create_key, path, {}, 0, nullptr, 0}, context);
    ++records;
  }
  for (const auto& v : n.values) {
    append_frame(out, {change::set_value, path, v.name, v.type, v.data.data(), v.data.size()}, context);
    ++records;
  }
  for (const auto& [folded, child] : n.children) {
    path.push_back(child->name);
    snapshot(*child, path, out, records, context);
    path.pop_back();
  }
}

std::uint64_t live_items(const key_node& n) {
  std::uint64_t count = 1 + n.values.size();
  for (const auto& [k, c] : n.children) count += live_items(*c);
  return count;
}

// Gives the keys of a freshly replayed tree the identities of the keys at the same paths of the
// tree it replaces, so open handles keep their keys across a reload.
void carry_ids(key_node& fresh, const key_node& old) {
  fresh.id = old.id;
  for (auto& [folded, child] : fresh.children) {
    auto it = old.children.find(folded);
    if (it != old.children.end()) carry_ids(*child, *it->second);
  }
}

bool find_path(const key_node& n, std::uint64_t id, key_path& path) {
  for (const auto& [folded, child] : n.children) {
    path.push_back(child->name);
    if (child->id == id || find_path(*child, id, path)) return true;
    path.pop_back();
  }
  return false;
}

// Reads the journal from `from` to `end` through a window of about a chunk, so that replaying
// a large file neither holds it in memory at once nor touches a fresh buffer of its size.
class journal_window {
 public:
  journal_window(int fd, std::uint64_t from, std::uint64_t end) : fd_(fd), offset_(from), end_(end) {}

  // Makes `n` bytes from the current offset available at data(); false when the file ends
  // (or a read fails) first.
  bool ensure(std::size_t n) {
    while (available() < n && !at_end_) {
      if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, available());
        size_ -= begin_;
        begin_ = 0;
      }
      const std::size_t want = std::max(n, chunk);
      if (want > capacity_) {
        auto bigger = std::make_unique_for_overwrite<BYTE[]>(want);
        if (size_ > 0) std::memcpy(bigger.get(), buffer_.get(), size_);
        buffer_ = std::move(bigger);
        capacity_ = want;
      }
      const std::uint64_t unread = end_ - offset_ - available();
      const std::size_t room = std::size_t(std::min<std::uint64_t>(capacity_ - size_, unread));
      ssize_t r = room == 0 ? 0 : ::pread(fd_, buffer_.get() + size_, room, off_t(offset_ + available()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        at_end_ = true;  // end of file, or one shorter than its size said
        end_ = offset_ + available();
        break;
      }
      size_ += std::size_t(r);
      read_ += std::uint64_t(r);
    }
    return available() >= n;
  }
  const BYTE* data() const { return buffer_.get() + begin_; }
  std::size_t available() const { return size_ - begin_; }
  void consume(std::size_t n) {
    begin_ += n;
    offset_ += n;
  }
  // File offset of data(), bytes between it and the end, and bytes read so far.
  std::uint64_t offset() const { return offset_; }
  std::uint64_t left_in_file() const { return end_ - offset_; }
  std::uint64_t bytes_read() const { return read_; }

 private:
  static constexpr std::size_t chunk = 1u << 20;
  int fd_;
  std::uint64_t offset_;
  std::uint64_t end_;
  std::unique_ptr<BYTE[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t size_ = 0;
  std::uint64_t read_ = 0;
  bool at_end_ = false;
};

// The length of the record framed at `in`'s offset (frame included) when its frame fits in the
// file, names a kind of change and checks; 0 otherwise.
std::size_t checked_frame(journal_window& in) {
  if (!in.ensure(9)) return 0;
  const std::uint32_t len = get_u32(in.data());
  const BYTE op = in.data()[8] & BYTE(~relative_path);
  if (len == 0 || len > record_limit() || len > in.left_in_file() - 8 || op < change::create_key ||
      op > change::replace_key || !in.ensure(8 + std::size_t(len)))
    return 0;
  return checksum(in.data() + 8, len) == get_u32(in.data() + 4) ? 8 + std::size_t(len) : 0;
}

// Whether the record's path continues the previous record's (it keeps some of its parts).
bool continues_path(const BYTE* payload, std::size_t len) {
  return (payload[0] & relative_path) && len >= 5 && get_u32(payload + 1) > 0;
}

// The offset of the first record after the one at `at` that frames and checks (tried first where
// that one's length ends, then at every byte), or 0 when none follows; `read` counts the bytes read.
std::uint64_t next_checked_record(int fd, std::uint64_t at, std::uint64_t own_end, std::uint64_t end,
                                  std::uint64_t& read) {
  if (own_end > at && own_end < end) {
    journal_window w(fd, own_end, end);
    const bool found = checked_frame(w) != 0;
    read += w.bytes_read();
    if (found) return own_end;
  }
  journal_window w(fd, at + 1, end);
  while (w.ensure(9) && checked_frame(w) == 0) w.consume(1);
  read += w.bytes_read();
  return w.available() >= 9 ? w.offset() : 0;
}

// Whether the records after a header that does not match read in this version's form: the first
// one (with `all`, every one but a torn last one) frames, checks and decodes. `read` counts the
// bytes read.
bool records_read(int fd, std::uint64_t end, bool all, std::uint64_t& read) {
  journal_window w(fd, header_size, end);
  change c;
  bool any = false, whole = true;
  while (w.ensure(8)) {
    const std::size_t size = checked_frame(w);
    if (size == 0 || !decode(w.data() + 8, size - 8, c)) {
      // Only a torn last record may follow: one that runs past the end of the file.
      whole = w.left_in_file() < 9 || get_u32(w.data()) > w.left_in_file() - 8;
      break;
    }
    any = true;
    if (!all) break;
    w.consume(size);
  }
  read += w.bytes_read();
  return any && whole;
}

}  // namespace

std::u16string backup_name_of(const change& c) { return get_utf16(c.data.data(), c.data.size() / 2); }

change make_replace_change(key_path replacement, std::u16string current, std::u16string_view backup) {
  change c{change::replace_key, std::move(replacement), std::move(current), 0, {}};
  put_utf16(c.data, backup);
  return c;
}

bool path_of(const key_node& root, std::uint64_t id, key_path& path) {
  path.clear();
  return root.id == id || find_path(root, id, path);
}

std::u16string fold(std::u16string_view name) { return tess::ascii_to_lower(name); }

key_node::key_node() noexcept : id(next_key_id.fetch_add(1, std::memory_order_relaxed)), stamp(id) {}

namespace {
// A new stamp for the root of a tree whose structure changed; unique among all trees.
void restamp(key_node& root) noexcept { root.stamp = next_key_id.fetch_add(1, std::memory_order_relaxed); }

// The node at the first `depth` parts of c's path, starting from the node the writer knew.
key_node* find(key_node& root, const change& c, std::size_t depth) {
  const key_path& path = c.full_path();
  if (c.key && depth >= c.key_depth) {
    key_node* n = const_cast<key_node*>(c.key);
    for (std::size_t i = c.key_depth; i < depth && n; ++i) n = n->child(path[i]);
    return n;
  }
  return find(root, path, depth);
}
}  // namespace

const key_node* key_node::child_at(std::size_t index) const {
  if (index >= children.size()) return nullptr;
  if (!cursor_valid_ || cursor_index_ > index) {
    cursor_ = children.begin();
    cursor_index_ = 0;
    cursor_valid_ = true;
  }
  while (cursor_index_ < index) {
    ++cursor_;
    ++cursor_index_;
  }
  return cursor_->second.get();
}

key_node* key_node::child(std::u16string_view name) const {
  char16_t buffer[256];  // key names are at most 255 characters
  if (name.size() > std::size(buffer)) {
    auto it = children.find(fold(name));
    return it == children.end() ? nullptr : it->second.get();
  }
  for (std::size_t i = 0; i < name.size(); ++i) buffer[i] = tess::ascii_lower(name[i]);
  const std::u16string_view folded(buffer, name.size());
  // Lists are written in name order: a name after the last one is answered without a search.
  if (children.empty() || std::u16string_view(children.rbegin()->first) < folded) return nullptr;
  auto it = children.find(folded);
  return it == children.end() ? nullptr : it->second.get();
}

value_entry* key_node::value(std::u16string_view name) {
  constexpr std::size_t scanned = 8;  // up to this many values a scan is cheaper than the index
  if (values.size() <= scanned) {
    for (auto& v : values)
      if (tess::ascii_iequals(v.name, name)) return &v;
    return nullptr;
  }
  if (indexed_values_ > values.size()) values_changed();
  for (; indexed_values_ < values.size(); ++indexed_values_)
    value_index_.emplace(fold(values[indexed_values_].name), indexed_values_);
  auto it = value_index_.find(fold(name));
  if (it == value_index_.end()) return nullptr;
  value_entry& v = values[it->second];
  assert(tess::ascii_iequals(v.name, name));
  return &v;
}

void key_node::value_erased(std::size_t index) {
  if (index < indexed_values_) {
    value_index_.erase(fold(values[index].name));
    for (auto& [folded, at] : value_index_)
      if (at > index) --at;
    --indexed_values_;
  }
  values.erase(values.begin() + std::ptrdiff_t(index));
}

bool key_node::check(bool deep) const {
  std::set<std::u16string> names;
  for (const auto& v : values)
    if (!names.insert(fold(v.name)).second) return false;
  for (std::size_t i = 0; i < indexed_values_; ++i) {
    auto it = value_index_.find(fold(values[i].name));
    if (it == value_index_.end() || it->second != i) return false;
  }
  if (!deep) return true;
  for (const auto& [folded, c] : children)
    if (!c || folded != fold(c->name) || !c->check()) return false;
  return true;
}

namespace {

// One function per kind of change; each answers whether the change applied.
bool create_key(key_node& root, const change& c, FILETIME now) {
  const key_path& path = c.full_path();
  std::size_t depth = 0;
  key_node* n = &root;
  if (c.key && c.key_depth <= path.size()) {
    n = const_cast<key_node*>(c.key);
    depth = c.key_depth;
  }
  for (; depth < path.size(); ++depth) {
    const auto& part = path[depth];
    key_node* next = n->child(part);
    if (!next) {
      auto fresh = std::make_unique<key_node>();
      fresh->name = part;
      fresh->last_write = now;
      next = fresh.get();
      n->children.emplace_hint(n->children.end(), fold(part), std::move(fresh));
      n->children_changed();
      n->last_write = now;
    }
    n = next;
  }
  return true;
}

bool delete_tree(key_node& root, const change& c, FILETIME now) {
  const key_path& path = c.full_path();
  if (path.empty()) return false;
  key_node* parent = find(root, c, path.size() - 1);
  if (!parent || !parent->children.erase(fold(path.back()))) return false;
  parent->children_changed();
  parent->last_write = now;
  restamp(root);
  return true;
}

bool clear_tree(key_node& root, const change& c, FILETIME now) {
  const key_path& path = c.full_path();
  key_node* n = find(root, c, path.size());
  if (!n) return false;
  n->children.clear();
  n->children_changed();
  n->values.clear();
  n->values_changed();
  n->last_write = now;
  restamp(root);
  return true;
}

bool rename_key(key_node& root, const change& c, FILETIME now) {
  const key_path& path = c.full_path();
  if (path.empty()) return false;
  key_node* parent = find(root, c, path.size() - 1);
  if (!parent) return false;
  auto it = parent->children.find(fold(path.back()));
  if (it == parent->children.end()) return false;
  const std::u16string target = fold(c.name);
  if (target != it->first && parent->children.count(target)) return false;
  auto node = std::move(it->second);
  parent->children.erase(it);
  node->name = c.name;
  node->last_write = now;
  parent->children.emplace(target, std::move(node));
  parent->children_changed();
  restamp(root);
  return true;
}

bool replace_key(key_node& root, const change& c, FILETIME now) {
  const key_path& path = c.full_path();
  if (path.empty()) return false;
  key_node* parent = find(root, c, path.size() - 1);
  if (!parent) return false;
  auto replacement = parent->children.find(fold(path.back()));
  const std::u16string current = fold(c.name), backup_name = backup_name_of(c), backup = fold(backup_name);
  if (replacement == parent->children.end() || replacement->first == current ||
      replacement->first == backup || current == backup)
    return false;
  auto fresh = std::move(replacement->second);
  parent->children.erase(replacement);
  auto old = parent->children.find(current);
  if (old != parent->children.end()) {
    auto previous = std::move(old->second);
    parent->children.erase(old);
    if (!backup.empty()) {
      previous->name = backup_name;
      previous->last_write = now;
      parent->children.insert_or_assign(backup, std::move(previous));
    }
  }
  fresh->name = c.name;
  fresh->last_write = now;
  parent->children.emplace(current, std::move(fresh));
  parent->children_changed();
  parent->last_write = now;
  restamp(root);
  return true;
}

bool set_value(key_node& root, const change& c, change* owned, FILETIME now) {
  const key_path& path = c.full_path();
  key_node* n = find(root, c, path.size());
  if (!n) return false;
  if (value_entry* v = n->value(c.name)) {
    v->type = c.type;
    if (owned)
      v->data = std::move(owned->data);
    else
      v->data = c.data;
  } else if (owned) {
    n->values.push_back(value_entry{std::move(owned->name), c.type, std::move(owned->data)});
  } else {
    n->values.push_back(value_entry{c.name, c.type, c.data});
  }
  n->last_write = now;
  return true;
}

bool delete_value(key_node& root, const change& c, FILETIME now) {
  const key_path& path = c.full_path();
  key_node* n = find(root, c, path.size());
  if (!n) return false;
  value_entry* v = n->value(c.name);
  if (!v) return false;
  n->value_erased(std::size_t(v - n->values.data()));
  n->last_write = now;
  return true;
}

// Applies `c`; with `owned`, c's value name and data are moved into the tree instead of copied.
bool apply_change(key_node& root, const change& c, change* owned) {
  const FILETIME now = now_filetime();
  switch (c.op) {
    case change::create_key:
      return create_key(root, c, now);
    case change::delete_tree:
      return delete_tree(root, c, now);
    case change::clear_tree:
      return clear_tree(root, c, now);
    case change::rename_key:
      return rename_key(root, c, now);
    case change::replace_key:
      return replace_key(root, c, now);
    case change::set_value:
      return set_value(root, c, owned, now);
    case change::delete_value:
      return delete_value(root, c, now);
  }
  return false;
}

}  // namespace

bool apply(key_node& root, const change& c) { return apply_change(root, c, nullptr); }

std::size_t hive::record_length(const change& c) { return encoded_size(fields_of(c), true, 0); }

std::vector<BYTE> encode(const change& c) {
  const std::size_t size = encoded_size(fields_of(c), false, 0);
  std::vector<BYTE> out(size);
  encode_at(out.data(), size, fields_of(c), false, 0);
  return out;
}

bool decode(const BYTE* data, std::size_t size, change& out) {
  if (size < 1) return false;
  cursor cur{data + 1, size - 1};
  const BYTE op = data[0] & BYTE(~relative_path);
  if (op < change::create_key || op > change::replace_key) return false;
  out.op = change::kind(op);
  out.key_path_ref = nullptr;
  out.key = nullptr;
  std::uint32_t keep = 0, parts;
  if ((data[0] & relative_path) && (!cur.u32(keep) || keep > out.path.size())) return false;
  if (!cur.u32(parts) || parts > 512 - keep) return false;
  out.path.resize(keep + parts);
  for (std::size_t i = keep; i < out.path.size(); ++i)
    if (!cur.str(out.path[i])) return false;
  std::uint32_t n;
  if (!cur.str(out.name) || !cur.u32(out.type) || !cur.u32(n) || n != cur.left) return false;
  out.data.assign(cur.p, cur.p + n);
  return true;
}

hive::hive(std::filesystem::path file, bool shared)
    : file_(std::move(file)),
      name_(file_.filename().string()),
      shared_(shared),
      root_(std::make_unique<key_node>()) {}

hive::~hive() {
  forget_unflushed(this);
  if (!queue_.empty()) lock_and_append_queue(true);
  release_replayed();
}

void hive::hold_replayed(tess::unique_fd fd, const struct stat& st) {
  replayed_fd_ = std::move(fd);
  inode_ = std::uint64_t(st.st_ino);
  device_ = std::uint64_t(st.st_dev);
}

void hive::release_replayed() {
  replayed_fd_.reset();
  inode_ = device_ = 0;
}

void hive::inject_append_failure(std::size_t bytes, std::size_t skip) {
  records_before_failure = skip;
  fail_append_after = bytes;
}

bool hive::owner_allowed(uid_t uid) const noexcept { return uid == ::geteuid() || (shared_ && uid == 0); }

tess::unique_fd hive::open_in_folder(const std::string& name, int flags, mode_t mode) const {
  return tess::unique_fd(::openat(folder_fd_.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

DWORD hive::open_folder_and_lock() {
  if (name_.empty()) return ERROR_PATH_NOT_FOUND;  // a user without a home folder
  // A shared hive's folder and files are readable by every user, also when an older version
  // left them private (only their owner can change that).
  const mode_t folder_mode = shared_ ? 0755 : 0700, mode = shared_ ? 0644 : 0600;
  tess::unique_fd folder = open_folder(file_.parent_path(), folder_mode);
  if (!folder) return open_error();
  struct stat st;
  if (::fstat(folder.get(), &st) != 0) return win32_error_from_errno(errno);
  if (!owner_allowed(st.st_uid)) return ERROR_ACCESS_DENIED;
  if (st.st_uid == ::geteuid()) ::fchmod(folder.get(), folder_mode);
  folder_fd_ = std::move(folder);
  if (shared_)
    if (const tess::unique_fd file = open_in_folder(name_, O_RDONLY); file) ::fchmod(file.get(), mode);
  const std::string lock_name = name_ + ".lock";
  tess::unique_fd lock = open_in_folder(lock_name, O_RDWR | O_CREAT, mode);
  if (!lock && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A reader who may not write the hive (or a read-only folder): flock needs no write access.
    lock = open_in_folder(lock_name, O_RDONLY);
  }
  DWORD e = !lock ? open_error() : ::fstat(lock.get(), &st) != 0 ? win32_error_from_errno(errno) : 0;
  if (e == 0 && (!S_ISREG(st.st_mode) || !owner_allowed(st.st_uid))) e = ERROR_ACCESS_DENIED;
  if (e != 0) {
    folder_fd_.reset();
    return e;
  }
  if (st.st_uid == ::geteuid()) ::fchmod(lock.get(), mode);  // the umask may have narrowed it
  lock_fd_ = std::move(lock);
  return 0;
}

bool hive::folder_missing() const {
  struct stat st;
  return !name_.empty() && ::lstat(file_.parent_path().c_str(), &st) != 0 && errno == ENOENT;
}

DWORD hive::lock_file(bool exclusive) {
  if (!lock_fd_)
    if (DWORD e = open_folder_and_lock(); e != 0) return e;
  while (::flock(lock_fd_.get(), exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) return win32_error_from_errno(errno);
  }
  return 0;
}

void hive::unlock_file() { ::flock(lock_fd_.get(), LOCK_UN); }

DWORD hive::catch_up(bool reload) {
  if (!folder_fd_) return ERROR_PATH_NOT_FOUND;
  struct stat st;
  if (::fstatat(folder_fd_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return win32_error_from_errno(errno);
    if (inode_ != 0 || reload) {
      auto replaced = std::exchange(root_, std::make_unique<key_node>());
      reapply_queue();
      carry_ids(*root_, *replaced);
    }
    release_replayed();
    valid_end_ = known_size_ = records_ = 0;
    bad_tail_ = {};
    damaged_header_ = false;
    return 0;
  }
  const bool same_file = std::uint64_t(st.st_ino) == inode_ && std::uint64_t(st.st_dev) == device_;
  known_size_ = std::uint64_t(st.st_size);
  if (!reload && same_file && std::uint64_t(st.st_size) == valid_end_) return 0;
  unreadable_ = no_problem;
  tess::unique_fd fd = open_in_folder(name_, O_RDONLY | O_NONBLOCK);
  if (!fd && errno == ELOOP) unreadable_ = not_a_file;
  if (!fd) return open_error();
  struct stat fst;
  if (::fstat(fd.get(), &fst) != 0) return win32_error_from_errno(errno);
  if (!S_ISREG(fst.st_mode) || !owner_allowed(fst.st_uid)) {
    if (!S_ISREG(fst.st_mode)) unreadable_ = not_a_file;
    return ERROR_ACCESS_DENIED;
  }
  known_size_ = std::uint64_t(fst.st_size);
  if (!reload && same_file && unchanged_bad_tail(fd.get(), fst)) return 0;
  std::uint64_t from = valid_end_;
  std::unique_ptr<key_node> replaced;
  // The queued changes are in the tree already; what others appended goes before them.
  if (reload || !same_file || std::uint64_t(fst.st_size) < valid_end_ || queued_records_ > 0) {
    replaced = std::exchange(root_, std::make_unique<key_node>());
    records_ = 0;
    from = 0;
  }
  journal_window in(fd.get(), from, std::uint64_t(fst.st_size));
  bool readable = true;
  unreadable_ = no_problem;
  if (from == 0) damaged_header_ = false;
  if (from == 0 && fst.st_size == 0) {
    file_version_ = 0;  // an empty file is a new hive: the first append writes its header
  } else if (from == 0) {
    in.ensure(header_size);
    const bool whole_header = in.available() >= header_size;
    const std::uint32_t version = whole_header ? get_u32(in.data() + 8) : 0;
    const bool known_version = version >= first_format_version && version <= format_version;
    const bool hive_magic = whole_header && std::memcmp(in.data(), magic, 8) == 0;
    readable = hive_magic && known_version;
    if (!readable && whole_header && (hive_magic || known_version)) {
      // One field of the header is damaged when the records after it read. A version past this
      // one's is a later hive unless every record of it reads as this version's.
      const bool maybe_newer = hive_magic && version > format_version;
      damaged_header_ = records_read(fd.get(), std::uint64_t(fst.st_size), maybe_newer, replayed_bytes_);
      readable = damaged_header_;
    }
    if (readable) {
      in.consume(header_size);
      // Records of either version read as this version's.
      file_version_ = damaged_header_ ? format_version : version;
    } else {
      unreadable_ = hive_magic && version > format_version ? newer_version : not_a_hive;
    }
  }
  if (from == 0) lost_records_ = 0;
  change c;
  // Only the last record can be torn: one that does not replay but is followed by one that
  // checks is damage. It is skipped, and so are the records that continue its path (their key is
  // unknown) until one with a whole path.
  bool path_known = true;
  std::uint64_t scanned = 0;
  while (readable && in.ensure(8)) {
    const std::size_t size = checked_frame(in);
    const BYTE* payload = in.data() + 8;
    if (size != 0 && !path_known && continues_path(payload, size - 8)) {
      ++lost_records_;
    } else if (size != 0 && decode(payload, size - 8, c)) {
      if (!apply(*root_, c) && lost_records_ > 0 && c.op == change::set_value) {
        // Its key was there when it was written: a damaged record made it.
        apply(*root_, change{change::create_key, c.path, {}, 0, {}});
        apply(*root_, c);
      }
      ++records_;
      path_known = true;
    } else {
      const std::uint64_t at = in.offset();
      const std::uint64_t own_end = at + 8 + get_u32(in.data());
      std::uint64_t next =
          next_checked_record(fd.get(), at, own_end, in.offset() + in.left_in_file(), scanned);
      // A last record whose frame ends with the file was written whole: it is damage too.
      if (next == 0 && own_end == in.offset() + in.left_in_file() && own_end > at + 8) next = own_end;
      if (next == 0) break;  // a torn tail
      ++lost_records_;
      path_known = false;
      replayed_bytes_ += in.bytes_read();
      in = journal_window(fd.get(), next, in.offset() + in.left_in_file());
      continue;
    }
    in.consume(size);
  }
  const std::uint64_t pos = in.offset() - from;
  if (readable) in.ensure(8);  // the head of a tail that does not replay
  replayed_bytes_ += in.bytes_read() + scanned;
  if (!readable) return ERROR_REGISTRY_CORRUPT;
  remember_bad_tail(fst, in.data(), std::size_t(in.left_in_file()));
  hold_replayed(std::move(fd), fst);
  valid_end_ = from + pos;
  if (replaced) {
    reapply_queue();
    carry_ids(*root_, *replaced);
  }
  assert(root_->check());
  return 0;
}

void hive::reapply_queue() {
  change c;
  for_each_record(queue_, [&](const BYTE* frame) {
    [[maybe_unused]] const bool whole = decode(frame + 8, get_u32(frame), c);
    assert(whole);
    apply(*root_, c);
  });
}

bool hive::check_queue() const {
  std::size_t records = 0, bytes = 0;
  change c;
  for (const auto& block : queue_) {
    if (block.empty()) return false;
    for (std::size_t at = 0; at < block.size(); ++records) {
      if (block.size() - at < 8) return false;
      const std::size_t length = get_u32(block.data() + at);
      const BYTE* payload = block.data() + at + 8;
      if (length > block.size() - at - 8 || checksum(payload, length) != get_u32(block.data() + at + 4) ||
          !decode(payload, length, c))
        return false;
      at += 8 + length;
    }
    bytes += block.size();
  }
  return records == queued_records_ && bytes == queued_bytes_;
}

// A tail that does not replay (torn, or damaged) is remembered by the file's size and time and
// the bytes at its start, so that it is not read again until the file changes.
void hive::remember_bad_tail(const struct stat& st, const BYTE* tail, std::size_t size) {
  bad_tail_ = {};
  if (size == 0) return;
  bad_tail_.file_size = std::uint64_t(st.st_size);
  bad_tail_.modified_sec = std::int64_t(st.st_mtim.tv_sec);
  bad_tail_.modified_nsec = std::int64_t(st.st_mtim.tv_nsec);
  bad_tail_.head_size = std::min(size, sizeof bad_tail_.head);
  std::memcpy(bad_tail_.head, tail, bad_tail_.head_size);
}

bool hive::unchanged_bad_tail(int fd, const struct stat& st) const {
  if (bad_tail_.head_size == 0 || std::uint64_t(st.st_size) != bad_tail_.file_size ||
      std::int64_t(st.st_mtim.tv_sec) != bad_tail_.modified_sec ||
      std::int64_t(st.st_mtim.tv_nsec) != bad_tail_.modified_nsec)
    return false;
  BYTE head[sizeof bad_tail_.head];
  const ssize_t r = ::pread(fd, head, bad_tail_.head_size, off_t(valid_end_));
  return r == ssize_t(bad_tail_.head_size) && std::memcmp(head, bad_tail_.head, bad_tail_.head_size) == 0;
}

DWORD hive::create_file() {
  std::vector<BYTE> head(magic, magic + 8);
  put_u32(head, format_version);
  return replace_file(head, 0);
}

// The records may continue each other's paths, which a file of the first version must not
// hold. Its valid records are copied under the new version into a new file: a process of an
// older build that has the file open sees it replaced, reads the header again and refuses the
// file, where records it cannot read at the end of the same file would be cut off as damage.
DWORD hive::upgrade_file() {
  assert(replayed_fd_);  // the file just caught up with
  std::vector<BYTE> bytes(valid_end_);
  if (!tess::read_fully_at(replayed_fd_.get(), bytes.data(), bytes.size(), 0) || bytes.size() < header_size)
    return ERROR_REGISTRY_IO_FAILED;
  store_u32(bytes.data() + 8, format_version);
  return replace_file(bytes, records_);
}

// Temporaries "<hive>.tmp-<pid>" left by a writer killed while it replaced the file. Only the
// holder of the exclusive lock writes one, so under that lock every one found is left over.
void hive::remove_orphaned_temporaries() {
  const std::string prefix = name_ + ".tmp-";
  tess::unique_fd listing(::fcntl(folder_fd_.get(), F_DUPFD_CLOEXEC, 0));
  DIR* folder = listing ? ::fdopendir(listing.get()) : nullptr;
  if (!folder) return;
  listing.release();  // the DIR owns it now
  const std::unique_ptr<DIR, int (*)(DIR*)> owner(folder, ::closedir);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        name.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos)
      ::unlinkat(folder_fd_.get(), entry->d_name, 0);
  }
}

// Writes `bytes` to a temporary file beside the hive, flushes it and renames it over the hive.
DWORD hive::replace_file(const std::vector<BYTE>& bytes, std::uint64_t records) {
  remove_orphaned_temporaries();
  const std::string tmp = name_ + ".tmp-" + std::to_string(::getpid());
  const mode_t mode = shared_ ? 0644 : 0600;
  tess::unique_fd fd = open_in_folder(tmp, O_RDWR | O_CREAT | O_TRUNC, mode);
  if (!fd) return open_error();
  ::fchmod(fd.get(), mode);
  struct stat st;
  errno = 0;
  const bool ok = tess::write_fully_at(fd.get(), bytes.data(), bytes.size(), 0) && ::fsync(fd.get()) == 0 &&
                  ::fstat(fd.get(), &st) == 0;
  if (!ok || ::renameat(folder_fd_.get(), tmp.c_str(), folder_fd_.get(), name_.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(folder_fd_.get(), tmp.c_str(), 0);
    return write_error(err);  // the old file stays as it was
  }
  ::fsync(folder_fd_.get());
  hold_replayed(std::move(fd), st);
  valid_end_ = known_size_ = bytes.size();
  bad_tail_ = {};
  records_ = records;
  lost_records_ = 0;
  damaged_header_ = false;
  unreadable_ = no_problem;
  file_version_ = format_version;
  return 0;
}

namespace {
std::atomic<std::uint32_t> record_limit_in_force{max_record};
}  // namespace

std::uint32_t record_limit() noexcept { return record_limit_in_force.load(std::memory_order_relaxed); }

void set_record_limit_for_testing(std::uint32_t limit) noexcept {
  record_limit_in_force.store(limit, std::memory_order_relaxed);
}

void hive::set_queue_block_for_testing(std::size_t size) noexcept {
  queue_block.store(size == 0 ? default_queue_block : size, std::memory_order_relaxed);
}

bool hive::read_without_catching_up() const noexcept {
  return up_to_date_in_read_session(this) || written_in_write_batch(this);
}

bool hive::in_batch() const noexcept { return in_write_batch(); }

DWORD hive::begin_batch() {
  if (written_in_write_batch(this)) return 0;
  if (DWORD e = lock_file(false); e != 0) return e;
  DWORD e = catch_up();
  unlock_file();
  // A hive this user may not write fails the batch's first change, not only its commit.
  if (e == 0 && inode_ != 0 && ::faccessat(folder_fd_.get(), name_.c_str(), W_OK, 0) != 0)
    e = win32_error_from_errno(errno);
  if (e == 0) remember_unflushed(this, failed_appends_);
  return e;
}

DWORD hive::queue(change& c) {
  const std::size_t size = record_length(c);
  // Every reader stops at a longer record as at damage, so it is never written.
  if (size > record_limit()) return ERROR_INVALID_PARAMETER;
  // Checked at the record's size with its whole path, which a path relative to the previous
  // record's only shortens.
  if (queue_.empty() || queue_.back().capacity() - queue_.back().size() < 8 + size) {
    // Blocks grow from a page to queue_block, so that a single change costs no large block.
    const std::size_t previous = queue_.empty() ? 0 : queue_.back().capacity();
    const std::size_t block =
        std::min(queue_block.load(std::memory_order_relaxed), std::max<std::size_t>(4096, 2 * previous));
    queue_.emplace_back().reserve(std::max(block, 8 + size));
  }
  queued_bytes_ += 8 + append_frame(queue_.back(), fields_of(c), queue_context_);
  ++queued_records_;
#ifndef NDEBUG
  const key_path changed = c.full_path();
#endif
  apply_change(*root_, c, &c);
#ifndef NDEBUG
  // The changed key's values; the whole tree is checked after each reload.
  if (const key_node* n = find(*root_, changed, changed.size())) assert(n->check(false));
#endif
  if (!in_write_batch() || queued_bytes_ < max_queue) return 0;
  return lock_and_append_queue(false);
}

DWORD hive::commit(change& c) {
  if (DWORD e = queue(c); e != 0) return e;
  return append_queue(true, 1);
}

DWORD hive::lock_and_append_queue(bool sync) {
  DWORD e = lock_file(true);
  if (e == 0) {
    e = catch_up();
    e = e != 0 ? e : append_queue(sync);
    unlock_file();
  }
  if (e != 0 && !queue_.empty()) drop_queue_after_failure(true);
  return e;
}

DWORD hive::append_queue(bool sync, std::size_t own_records) {
  if (queue_.empty()) return sync && unsynced_ ? sync_file() : 0;
  assert(check_queue() && own_records <= queued_records_);
  const bool batch_records = queued_records_ > own_records;
  if (DWORD e = inode_ == 0 || valid_end_ < header_size ? create_file()
                : file_version_ < format_version        ? upgrade_file()
                                                        : 0;
      e != 0) {
    drop_queue_after_failure(batch_records);
    return e;
  }
  const tess::unique_fd fd = open_in_folder(name_, O_WRONLY);
  if (!fd) {
    const DWORD e = open_error();
    drop_queue_after_failure(batch_records);
    return e;
  }
  // A torn record left by a crashed writer is cut off before appending.
  struct stat st;
  if (known_size_ != valid_end_ && ::fstat(fd.get(), &st) == 0 && std::uint64_t(st.st_size) > valid_end_ &&
      ::ftruncate(fd.get(), off_t(valid_end_)) != 0) {
    drop_queue_after_failure(batch_records);
    return ERROR_REGISTRY_IO_FAILED;
  }
  known_size_ = valid_end_;
  if (const std::size_t torn = injected_tear(queue_); torn != SIZE_MAX) {
    write_blocks(fd.get(), queue_, torn, valid_end_);
    known_size_ = valid_end_ + torn;
    drop_queue_after_failure(batch_records);
    return ERROR_REGISTRY_IO_FAILED;
  }
  errno = 0;
  const bool ok =
      write_blocks(fd.get(), queue_, queued_bytes_, valid_end_) && (!sync || ::fdatasync(fd.get()) == 0);
  if (!ok) {
    const int err = errno;
    // Cut back to the records before the append; failing that, the next writer cuts them off.
    if (::ftruncate(fd.get(), off_t(valid_end_)) != 0) known_size_ = valid_end_ + queued_bytes_;
    drop_queue_after_failure(batch_records);
    return write_error(err);
  }
  valid_end_ += queued_bytes_;
  known_size_ = valid_end_;
  bad_tail_ = {};
  records_ += queued_records_;
  queued_records_ = 0;
  queued_bytes_ = 0;
  queue_.clear();
  queue_context_.clear();
  unsynced_ = !sync;
  // The journal is compacted once it holds four times the live entries; the count is taken
  // only now and then, so appending stays O(1) on average.
  if (records_ >= next_compaction_check_) {
    const std::uint64_t live = live_items(*root_);
    if (records_ > 4 * live) compact();
    next_compaction_check_ = records_ + std::max<std::uint64_t>(1024, live);
  }
  return 0;
}

// The queued changes are lost: the tree is read again from the file, without them.
void hive::drop_queue_after_failure(bool batch_records) {
  queue_.clear();
  queue_context_.clear();
  queued_records_ = 0;
  queued_bytes_ = 0;
  if (batch_records) ++failed_appends_;
  catch_up(true);
}

DWORD hive::sync_file() {
  const tess::unique_fd fd = open_in_folder(name_, O_WRONLY);
  if (!fd) return errno == ENOENT ? 0 : open_error();
  if (::fdatasync(fd.get()) != 0) return ERROR_REGISTRY_IO_FAILED;
  unsynced_ = false;
  return 0;
}

DWORD hive::flush(std::uint64_t failures_seen) {
  std::lock_guard lock(mutex_);
  DWORD e = 0;
  if (!queue_.empty())
    e = lock_and_append_queue(true);
  else if (unsynced_)
    e = sync_file();
  if (e == 0 && failed_appends_ != failures_seen) e = ERROR_REGISTRY_IO_FAILED;
  return e;
}

DWORD hive::keep_aside(bool link, std::string& aside) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int n = 1; n <= 100; ++n) {
    aside = name_ + ".damaged-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
    const int r = link ? ::linkat(folder_fd_.get(), name_.c_str(), folder_fd_.get(), aside.c_str(), 0)
                       : ::renameat2(folder_fd_.get(), name_.c_str(), folder_fd_.get(), aside.c_str(),
                                     RENAME_NOREPLACE);
    if (r == 0) {
      ::fsync(folder_fd_.get());
      return 0;
    }
    if (errno != EEXIST) {
      aside.clear();
      return win32_error_from_errno(errno);
    }
  }
  aside.clear();
  return ERROR_ALREADY_EXISTS;
}

DWORD hive::repair(damage& out) {
  std::lock_guard lock(mutex_);
  out = {};
  if (DWORD e = lock_file(true); e != 0) return out.read_error = e;
  DWORD e = catch_up();
  out.unreadable = unreadable_;
  out.lost_records = lost_records_;
  out.damaged_header = damaged_header_;
  out.read_error = e != 0 ? e : damaged() ? DWORD(ERROR_REGISTRY_CORRUPT) : 0;
  if (e != 0 && (unreadable_ == not_a_hive || unreadable_ == not_a_file)) {
    out.keep_error = keep_aside(false, out.kept_as);
    if (out.keep_error == 0) e = catch_up(true);  // no file now: a new hive
  } else if (e == 0 && damaged()) {
    kept_as_.clear();
    out.keep_error = compact();
    out.kept_as = kept_as_;
  }
  unlock_file();
  return e;
}

DWORD hive::compact() {
  if (damaged()) {
    if (DWORD e = keep_aside(true, kept_as_); e != 0) return e;
  }
  std::vector<BYTE> out(magic, magic + 8);
  put_u32(out, format_version);
  key_path path, context;
  std::uint64_t records = 0;
  snapshot(*root_, path, out, records, context);
  return replace_file(out, records);
}

}  // namespace tess::registry::detail
