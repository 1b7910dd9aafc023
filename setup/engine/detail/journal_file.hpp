// The journal's file format: records of [u32 size][u64 FNV-1a of the payload][payload], each
// appended before the change it undoes and flushed (creations: by the next flushed record or the
// commit). A torn last record is ignored on reading.
// Payload: kind byte, then the u32-sized path and aux texts; kinds above 0x7F are the owner
// (pid, boot id) and the "step n undone" marks of a rollback in progress.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.hpp"
#include "setup/engine/install_journal.hpp"

namespace setup::detail {

struct journal_contents {
  std::string owner_pid;
  std::string owner_boot_id;
  std::vector<undo_step> steps;
  std::vector<std::uint64_t> undone;  // indexes into steps
};

HRESULT append_owner(int fd, std::string_view pid, std::string_view boot_id);
HRESULT append_step(int fd, const undo_step& step);
// The same, flushed only when asked.
HRESULT append_step(int fd, const undo_step& step, bool flush);
// `flush` off: made durable by the next flushed record (written before any step it could
// otherwise make a repeat of harmful).
HRESULT append_undone(int fd, std::uint64_t index, bool flush = true);
// Reads every whole record from the start of `fd`.
HRESULT read_journal(int fd, journal_contents& contents);

// Moves a file (renamed, or copied and flushed across file systems), replacing `to`.
HRESULT move_file(const std::string& from, const std::string& to);
// Copies the bytes and permission bits (without setuid/setgid) of the regular file `from` to
// `to`, which must not exist (created exclusively, never through a link).
HRESULT copy_file_exclusive(const std::string& from, const std::string& to, bool flush);

}  // namespace setup::detail
