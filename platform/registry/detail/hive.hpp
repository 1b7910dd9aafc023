// One hive: an in-memory key tree mirrored by a journal file. The file is a header followed by
// checksummed change records; a torn record at the end (a crash mid-write) is ignored and cut
// off by the next writer. A record that does not check but is followed by records that do is
// damage: it is skipped with the records that continue its path, the rest still read; so is a
// header with one field damaged when the records after it read. A record of
// the previous record's key keeps its path (the first record of each append and of each key has a
// whole one), so a run of changes in one key stores its path once. Writers hold an
// exclusive flock on "<hive>.lock" and fsync each append; readers hold a shared one and replay what other
// processes appended. Inside a write batch the changes go to the tree at once and their records to a queue,
// which is appended in one write when the batch commits. When the journal grows well past the live data it is
// rewritten compactly into a temporary file and renamed over.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/base/unique_fd.hpp"

namespace tess::registry::detail {

using key_path = std::vector<std::u16string>;

struct value_entry {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct TESS_API key_node {
  using child_map = std::map<std::u16string, std::unique_ptr<key_node>, std::less<>>;

  std::u16string name;
  // Identity of the key in this process: it stays with the key when the key is renamed, so an
  // open handle follows its key rather than its former path.
  std::uint64_t id = 0;
  // Children by ASCII-folded name, so enumeration is in case-insensitive name order.
  child_map children;
  // Values in the order they were first set.
  std::vector<value_entry> values;
  FILETIME last_write{};
  // Of a root: changes whenever a key of the tree may have been removed or moved (a delete,
  // rename or replace, a tree read again), so a node found while it is unchanged is still there.
  std::uint64_t stamp = 0;

  key_node() noexcept;

  key_node* child(std::u16string_view name) const;
  // The child at `index` in enumeration order; enumerating in order costs O(1) a step.
  const key_node* child_at(std::size_t index) const;
  // Forgets the enumeration position; called whenever `children` changes.
  void children_changed() noexcept { cursor_valid_ = false; }
  // The value named `name` (ASCII case-insensitively); keys with many values look it up in an
  // index by folded name instead of comparing each.
  value_entry* value(std::u16string_view name);
  // Forgets the value index; called whenever `values` loses or reorders entries (appending
  // needs no call).
  // Erases values[index] and keeps the index (O(values) a call, without re-folding names).
  void value_erased(std::size_t index);
  void values_changed() noexcept {
    value_index_.clear();
    indexed_values_ = 0;
  }
  // Debug self-check: value names are unique and, with `deep`, each child of the subtree is
  // stored under its folded name.
  bool check(bool deep = true) const;

 private:
  mutable child_map::const_iterator cursor_;
  mutable std::size_t cursor_index_ = 0;
  mutable bool cursor_valid_ = false;
  // Folded name -> position in `values`, for values[0, indexed_values_).
  std::unordered_map<std::u16string, std::size_t> value_index_;
  std::size_t indexed_values_ = 0;
};

// The path of the key with identity `id` below `root`; false when no such key exists.
bool path_of(const key_node& root, std::uint64_t id, std::vector<std::u16string>& path);

// A change, as applied to the tree and as stored in the journal.
struct change {
  // replace_key: under the parent of `path`, the key `name` (if any) becomes the key named by
  // `data` (UTF-16; an empty name deletes it instead), and the key at `path` becomes `name`.
  enum kind : std::uint8_t {
    create_key = 1,
    delete_tree = 2,
    rename_key = 3,
    set_value = 4,
    delete_value = 5,
    clear_tree = 6,
    replace_key = 7
  };
  kind op = create_key;
  key_path path;
  std::u16string name;  // value name, or the new key name of a rename
  DWORD type = 0;
  std::vector<BYTE> data;
  // Not stored; set by a writer that knows them. The path, when held elsewhere (`path` is then
  // empty), and the node at the first `key_depth` parts of the path, where applying starts.
  const key_path* key_path_ref = nullptr;
  const key_node* key = nullptr;
  std::size_t key_depth = 0;

  const key_path& full_path() const { return key_path_ref ? *key_path_ref : path; }
};

// The backup name a replace_key change carries in its data.
std::u16string backup_name_of(const change& c);
change make_replace_change(key_path replacement, std::u16string current, std::u16string_view backup);

// Returned by a write's validation when the change is already in place: nothing is written.
constexpr DWORD no_change = 0xFFFFFFFFu;

// The longest change record (without its frame) the journal holds; anything longer in a file is
// damage, so a change that would need more is refused.
constexpr std::uint32_t max_record = 64u << 20;
// The limit in force: max_record unless a test lowered it (to keep its records small).
std::uint32_t record_limit() noexcept;
TESS_API void set_record_limit_for_testing(std::uint32_t limit) noexcept;

class TESS_API hive;
// Read sessions of the calling thread: true when one is open and `h` was brought up to date
// in it; remember_up_to_date marks `h` so (it does nothing outside a session).
TESS_API bool up_to_date_in_read_session(const hive* h) noexcept;
TESS_API void remember_up_to_date(const hive* h);

// Write batches of the calling thread: while one is open, changes are queued, and each hive
// written is remembered with its count of failed appends for the batch's commit.
bool in_write_batch() noexcept;
bool written_in_write_batch(const hive* h) noexcept;
void remember_unflushed(hive* h, std::uint64_t failed_appends);
void forget_unflushed(const hive* h) noexcept;

class TESS_API hive {
 public:
  // A shared hive (the machine's) is readable by every user: its folder 0755, its files 0644.
  // Users who may not write it still read it under a shared lock taken through a read-only
  // descriptor. The hive's folder, lock and file are used only when they are the caller's (a
  // shared hive's also root's) and never through a link: anything else is ERROR_ACCESS_DENIED.
  explicit hive(std::filesystem::path file, bool shared = false);
  ~hive();
  hive(const hive&) = delete;
  hive& operator=(const hive&) = delete;

  // Runs `fn(root)` with the tree brought up to date under a shared file lock. Returns the
  // Win32 error of reading the hive, or what fn returns.
  // Inside a read session of this thread the file is read once, at the first call.
  // Inside a write batch of this thread that changed this hive, reads see the tree as the batch
  // found it plus this process's changes, without reading the file.
  template <class Fn>
  DWORD read(Fn&& fn) {
    std::lock_guard lock(mutex_);
    if (read_without_catching_up()) return fn(static_cast<const key_node&>(*root_));
    // A hive whose folder is not there holds nothing, and reading it makes nothing.
    if (!lock_fd_ && folder_missing()) return fn(static_cast<const key_node&>(*root_));
    if (DWORD e = lock_file(false); e != 0) return e;
    DWORD e = catch_up();
    if (e == 0) {
      remember_up_to_date(this);
      e = fn(static_cast<const key_node&>(*root_));
    }
    unlock_file();
    return e;
  }

  // Checks `c` against the up-to-date tree with `validate(root)`, then applies it and appends
  // it durably, all under an exclusive file lock; then runs `after(root)` on the changed tree.
  // The change's value name and data may be moved from.
  // `validate` may bring the change's paths up to date (a handle whose key was renamed).
  // Inside a write batch the change is checked against the tree as the batch found it (brought
  // up to date at the batch's first change of this hive), applied, and its record queued:
  // other processes see it once the batch commits.
  template <class Validate, class After = void (*)(const key_node&)>
  DWORD write(
      change& c, Validate&& validate, After&& after = [](const key_node&) {}) {
    std::lock_guard lock(mutex_);
    if (in_batch()) {
      if (DWORD e = begin_batch(); e != 0) return e;
      DWORD e = validate(static_cast<const key_node&>(*root_));
      if (e == 0)
        e = queue(c);
      else if (e == no_change)
        e = 0;
      if (e == 0) after(static_cast<const key_node&>(*root_));
      return e;
    }
    if (DWORD e = lock_file(true); e != 0) return e;
    DWORD e = catch_up();
    if (e == 0) e = validate(static_cast<const key_node&>(*root_));
    if (e == 0)
      e = commit(c);
    else if (e == no_change)
      e = 0;
    if (e == 0) after(static_cast<const key_node&>(*root_));
    unlock_file();
    return e;
  }

  const std::filesystem::path& file() const { return file_; }

  // Why the file could not be read at all.
  enum problem : std::uint8_t {
    no_problem,
    not_a_hive,     // empty of a header, cut in it, or another file's header
    newer_version,  // a hive of a later format, never touched
    not_a_file      // a folder, a link or something else in the file's place
  };
  // What repair found and did. The damaged file keeps its bytes under `kept_as` in the hive's folder.
  struct damage {
    problem unreadable = no_problem;
    // Records skipped: damaged ones and those that continue a damaged one's path.
    std::uint64_t lost_records = 0;
    // The header did not match, but the records after it read.
    bool damaged_header = false;
    std::string kept_as;
    DWORD read_error = 0;  // of reading the file (ERROR_REGISTRY_CORRUPT for damaged records)
    DWORD keep_error = 0;  // of keeping it aside and starting a new one
  };
  // Brings the tree up to date under the exclusive lock; a file that could not be read whole is
  // kept aside: one that cannot be read at all is moved aside and a new hive started, one with
  // damaged records is linked aside as it is and rewritten from the records that replayed.
  // Returns the error that still keeps the hive from being read (0 once it reads).
  DWORD repair(damage& out);

  // The length of c's record (without its frame) when its path is stored whole, the most it
  // takes; a change is refused when this exceeds the record limit.
  static std::size_t record_length(const change& c);

  // Appends the queued records of write batches and flushes the file to disk. ERROR_SUCCESS
  // when every record queued since the number of failed appends was `failures_seen` is on disk.
  DWORD flush(std::uint64_t failures_seen);

  // For tests: lets `skip` journal records pass, then makes the append of the next one fail
  // after writing `bytes` bytes of it (a torn record, as a crash would leave). The append's
  // records before it stay in the file, as a crash in the middle of the append would leave them.
  static void inject_append_failure(std::size_t bytes, std::size_t skip = 0);
  // For tests: the size of the blocks that queue a write batch's records (0: the default).
  static void set_queue_block_for_testing(std::size_t size) noexcept;
  // For tests: bytes this object has read from the file to replay it.
  std::uint64_t replayed_bytes() const { return replayed_bytes_; }
  // Debug self-check: the queue holds whole, well-formed records, as many as counted.
  bool check_queue() const;

 private:
  DWORD lock_file(bool exclusive);
  // Opens the hive's folder, making what is missing of it, and its lock file.
  DWORD open_folder_and_lock();
  // The hive's folder, or a folder above it, is not there (a hive never opened yet).
  bool folder_missing() const;
  // Whether a file or folder of the hive with owner `uid` may be used.
  bool owner_allowed(uid_t uid) const noexcept;
  // Opens `name` in the hive's folder, never through a link.
  tess::unique_fd open_in_folder(const std::string& name, int flags, mode_t mode = 0) const;
  void unlock_file();
  // Replays what other writers appended. With queued records, a file that changed is replayed
  // from its start and the queued changes applied again after it, so that the tree is what the
  // file will hold once they are appended; `reload` does that also for an unchanged file.
  DWORD catch_up(bool reload = false);
  void reapply_queue();
  void remember_bad_tail(const struct stat& st, const BYTE* tail, std::size_t size);
  bool unchanged_bad_tail(int fd, const struct stat& st) const;
  // Inside a read session that read this hive, or a write batch that changed it.
  bool read_without_catching_up() const noexcept;
  bool in_batch() const noexcept;
  // At a write batch's first change of this hive, the tree brought up to date under a shared
  // lock; nothing at its later ones.
  DWORD begin_batch();
  // Applies `c` and queues its record (c's value name and data are moved into the tree).
  DWORD queue(change& c);
  // Applies `c` and appends it durably after the queued records (under the exclusive lock).
  DWORD commit(change& c);
  // Appends the queued records in one write (under the exclusive lock, after a catch-up), with
  // `sync` flushed to disk; the last `own_records` of them are a change made outside a batch.
  // When that fails the queue is dropped, the file cut back to where it ended before and the
  // tree read again from it.
  DWORD append_queue(bool sync, std::size_t own_records = 0);
  // The same, taking the exclusive lock and catching up first.
  DWORD lock_and_append_queue(bool sync);
  // `batch_records`: the queue held changes of write batches, whose commits report the loss.
  void drop_queue_after_failure(bool batch_records);
  DWORD sync_file();
  // Rewrites the file from the tree; a file with damaged records is linked aside first.
  DWORD compact();
  // Keeps the file under a new "<name>.damaged-<time>" name in its folder: a second link to it
  // (`link`) or the file moved there.
  DWORD keep_aside(bool link, std::string& aside);
  DWORD create_file();
  DWORD upgrade_file();
  DWORD replace_file(const std::vector<BYTE>& bytes, std::uint64_t records);
  void remove_orphaned_temporaries();

  std::filesystem::path file_;
  std::string name_;  // file_'s name in its folder
  bool shared_ = false;
  std::mutex mutex_;
  // The hive's folder, opened with its lock, so that the files are found there even when a
  // folder above it is moved.
  tess::unique_fd folder_fd_;
  tess::unique_fd lock_fd_;
  std::unique_ptr<key_node> root_;
  // What of the file has been replayed: identity of the file and the offset of its valid end.
  // The replayed file is held open, so that its inode number cannot pass to a file that
  // replaces it (file systems reuse the numbers of deleted files): an equal number is then
  // always the same file.
  tess::unique_fd replayed_fd_;
  std::uint64_t inode_ = 0;
  std::uint64_t device_ = 0;
  void hold_replayed(tess::unique_fd fd, const struct stat& st);
  void release_replayed();
  std::uint64_t valid_end_ = 0;
  // The file's size when it was last read or written under the exclusive lock; when it is
  // valid_end_ there is no torn tail to cut off before appending.
  std::uint64_t known_size_ = 0;
  std::uint64_t records_ = 0;
  std::uint64_t next_compaction_check_ = 1024;
  // A tail after valid_end_ that did not replay, as the file was when it was read.
  struct bad_tail {
    std::uint64_t file_size = 0;
    std::int64_t modified_sec = 0;
    std::int64_t modified_nsec = 0;
    BYTE head[8] = {};
    std::size_t head_size = 0;
  } bad_tail_;
  std::uint64_t replayed_bytes_ = 0;
  // Records of write batches not yet appended (framed as in the file), already applied to the
  // tree, in the order they were made, in blocks that one vectored write appends (a record
  // never spans two blocks); how many records and bytes there are.
  std::vector<std::vector<BYTE>> queue_;
  std::size_t queued_records_ = 0;
  std::size_t queued_bytes_ = 0;
  // The path of the last queued record, which the next one's path continues; the first queued
  // record (the first of its append) has a whole path.
  key_path queue_context_;
  // The version in the file's header.
  std::uint32_t file_version_ = 0;
  // Records were appended without being flushed to disk (a queue that grew too long).
  bool unsynced_ = false;
  // Appends that failed so far (their queued records are lost).
  std::uint64_t failed_appends_ = 0;
  // Records of the file that did not replay though records after them did (damage), and why
  // the file could not be read at all, as the last catch-up found.
  std::uint64_t lost_records_ = 0;
  // The header did not match, but the records after it read (as after a damaged record).
  bool damaged_header_ = false;
  bool damaged() const noexcept { return lost_records_ > 0 || damaged_header_; }
  problem unreadable_ = no_problem;
  // The name the last compaction kept a damaged file under.
  std::string kept_as_;
};

// Applies a change to a tree; returns false when it does not fit (missing key and the like).
bool apply(key_node& root, const change& c);
// Journal encoding of one change (without the frame of length and checksum) with its whole path,
// the only form files of the first version hold.
TESS_API std::vector<BYTE> encode(const change& c);
// Decodes one change; false when the bytes do not hold a well-formed change. A record whose path
// continues the previous record's takes its first parts from `out.path`, so decode the records
// of a journal in order into the same `out`.
bool decode(const BYTE* data, std::size_t size, change& out);

// The hive that holds a predefined root key (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE), or null.
std::shared_ptr<hive> hive_for_root(HKEY root);

std::u16string fold(std::u16string_view name);

}  // namespace tess::registry::detail
