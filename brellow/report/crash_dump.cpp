/*
 * Writes a crashed process's minidump to a freshly named file and returns its path, or an empty
 * path after removing what was left. The file is created first, then the process is read through a
 * snapshot, with a second attempt without memory if it ended during the first.
 */
#include "brellow/report/crash_dump.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "brellow/dump/minidump_writer.hpp"
#include "platform/base/guid.hpp"
#include "platform/base/unique_fd.hpp"

namespace brellow::report {

std::string new_guid_text() {
  std::random_device random;
  GUID g;
  g.Data1 = random();
  g.Data2 = static_cast<std::uint16_t>(random());
  // Sets the version digit to 4, as a random GUID has it: 0xABCD becomes 0x4BCD.
  g.Data3 = static_cast<std::uint16_t>((random() & 0x0FFF) | 0x4000);
  for (auto& b : g.Data4) b = static_cast<std::uint8_t>(random());
  // The top two bits become 10, the standard variant: 0xFF becomes 0xBF.
  g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return format_guid(g);
}

std::filesystem::path write_crash_dump(const crash_description& crash, const std::filesystem::path& folder,
                                       const std::function<void(std::uint64_t)>& memory_progress) {
  const std::filesystem::path path = folder / (new_guid_text() + ".dmp");
  // O_EXCL makes an existing file or link of that name a failure instead of overwriting it.
  tess::unique_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return {};

  dump::dump_request request;
  request.full_memory = crash.full_memory;
  request.comment = crash.comment;
  request.exception = dump::crash_exception{crash.thread_id, crash.context, crash.records};
  request.memory_progress = memory_progress;
  bool written = false;
  {
    // The snapshot ends with this block, before the fsync, which can be slow.
    dump::process_snapshot snapshot(static_cast<pid_t>(crash.process_id));
    if (snapshot.status() != dump::snapshot_status::unavailable) {
      written = dump::write_minidump(snapshot, request, fd.get());
      if (!written && snapshot.ended_while_read()) {
        // Killed meanwhile: from the start again, with what is known without its memory.
        request.full_memory = false;
        request.without_memory = true;
        // ftruncate leaves the file offset where it was, so the seek is needed too; otherwise the
        // second dump would start behind a gap.
        written = ::ftruncate(fd.get(), 0) == 0 && ::lseek(fd.get(), 0, SEEK_SET) == 0 &&
                  dump::write_minidump(snapshot, request, fd.get());
      }
    }
  }
  // fsync and close stand on the left so that they run even after a failed write, and their own
  // failure also discards the dump.
  written = ::fsync(fd.get()) == 0 && written;
  written = fd.close() && written;
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return {};
  }
  return path;
}

}  // namespace brellow::report
