// brellowhost, the crash reporter's host tool:
//   brellowhost dump --pid P --tid T [--full] OUT   dumps a (stopped) process; T is the thread
//                                                   the dump's exception stream names; exit 1
//                                                   when the process is gone, unreadable or
//                                                   ends during the dump; no file is left then
//   brellowhost cab IN OUT                          packs IN into a cabinet
//   brellowhost jobs                                lists the upload jobs, one a line:
//                                                   {GUID} state url path attempts
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "brellow/cabinet/cabinet_writer.hpp"
#include "brellow/dump/minidump_writer.hpp"
#include "brellow/report/reporter_handoff.hpp"
#include "brellow/upload/upload_job.hpp"
#include "platform/base/unique_fd.hpp"

namespace {

int usage() {
  std::fputs(
      "usage: brellowhost dump --pid P --tid T [--full] OUT\n"
      "       brellowhost cab IN OUT\n"
      "       brellowhost jobs\n",
      stderr);
  // Sets a wrong command line apart from a command that failed, which returns 1.
  return 2;
}

// Checks all arguments before touching the disk, then creates OUT before stopping the process, so
// an unusable path never disturbs it. Each later failure removes OUT.
int dump_command(const std::vector<std::string_view>& args) {
  std::optional<int> pid, tid;
  bool full = false;
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option given last, without its value, matches no branch and ends in usage(). So does a
    // second output name, because out is then no longer empty.
    if (args[i] == "--pid" && i + 1 < args.size()) {
      pid = brellow::report::parse_descriptor_number(args[++i]);
    } else if (args[i] == "--tid" && i + 1 < args.size()) {
      tid = brellow::report::parse_descriptor_number(args[++i]);
    } else if (args[i] == "--full") {
      full = true;
    } else if (out.empty() && !args[i].starts_with("--")) {
      out = args[i];
    } else {
      return usage();
    }
  }
  if (!pid || !tid || *pid <= 0 || out.empty()) return usage();

  // Mode 0600 lets only the owner read a newly created file, which will hold registers and memory
  // of the process. An existing OUT is emptied here.
  tess::unique_fd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) {
    std::fprintf(stderr, "cannot create %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  bool written = false;
  bool ended = false;
  {
    // The block bounds the stop: when it ends, the destructor lets the threads run again, before
    // the file is closed.
    brellow::dump::process_snapshot snapshot(*pid);
    if (snapshot.status() == brellow::dump::snapshot_status::unavailable) {
      std::fprintf(stderr, "process %d does not exist, cannot be read or ended during the dump\n", *pid);
      fd.reset();
      std::filesystem::remove(out);
      return 1;
    }
    if (!snapshot.traced()) std::fprintf(stderr, "process %d cannot be traced: reduced dump\n", *pid);
    brellow::dump::dump_request request;
    request.full_memory = full;
    // If the tid is not among the stopped threads, the request carries no exception. Otherwise the
    // context is the thread's registers as they are now, and the record list stays empty.
    for (const auto& thread : snapshot.threads())
      if (thread.tid == *tid)
        request.exception =
            brellow::dump::crash_exception{static_cast<std::uint32_t>(*tid), thread.context, {}};
    written = brellow::dump::write_minidump(snapshot, request, fd.get());
    // Has to be asked inside the block, while the snapshot still exists.
    ended = !written && snapshot.ended_while_read();
  }
  // close() stands first so that it runs even after a failed write; its own failure makes the dump
  // count as unwritten.
  written = fd.close() && written;
  if (!written) {
    if (ended)
      std::fprintf(stderr, "process %d ended during the dump\n", *pid);
    else
      std::fprintf(stderr, "cannot write %s\n", out.c_str());
    std::filesystem::remove(out);
    return 1;
  }
  return 0;
}

int cab_command(const std::vector<std::string_view>& args) {
  if (args.size() != 2) return usage();
  const std::filesystem::path in(args[0]), out(args[1]);
  brellow::cabinet::cabinet_writer writer;
  if (!writer.open(out)) {
    std::fprintf(stderr, "cannot create %s\n", out.c_str());
    return 1;
  }
  // Only the file name goes into the cabinet: "/a/b/c.dmp" is stored as "c.dmp".
  const bool added = writer.add(in, in.filename().string());
  // close() comes before the test of added, so the cabinet is closed even when adding failed.
  if (!writer.close() || !added) {
    std::fprintf(stderr, "cannot pack %s\n", in.c_str());
    return 1;
  }
  return 0;
}

// An empty job list prints nothing and still returns 0.
int jobs_command(const std::vector<std::string_view>& args) {
  if (!args.empty()) return usage();
  for (const auto& job : brellow::upload::list_jobs())
    std::printf("%s %u %s %s %u\n", job.guid.c_str(), static_cast<unsigned>(job.state), job.url.c_str(),
                job.local.c_str(), job.attempts);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  // A view of the argument text itself, not of the vector's element, so it stays valid after the
  // erase below.
  const std::string_view command = args.front();
  args.erase(args.begin());
  if (command == "dump") return dump_command(args);
  if (command == "cab") return cab_command(args);
  if (command == "jobs") return jobs_command(args);
  return usage();
}
