// A reporter for the dump tests: the hand-shake and the dump as the crash reporter makes them,
// and no more. The dump stays in the temporary folder; its path goes to "$TMPDIR/dump-path"
// before "done". Exit codes: 1 bad arguments or section, 0 otherwise.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "brellow/report/crash_dump.hpp"
#include "brellow/report/reporter_handoff.hpp"

int main(int argc, char** argv) {
  using brellow::report::reporter_handoff;
  if (argc != 6) return 1;
  const auto handoff = reporter_handoff::adopt(argv[1], argv[2], argv[3]);
  if (!handoff) return 1;
  handoff->signal();
  if (handoff->wait_for_data(std::chrono::milliseconds(60000)) != reporter_handoff::wait_result::data)
    return 0;
  const auto crash = handoff->read_description();
  if (!crash) return 1;
  const auto folder = std::filesystem::temp_directory_path();
  const auto dump = brellow::report::write_crash_dump(*crash, folder);
  std::ofstream(folder / "dump-path") << dump.string();
  handoff->signal();  // done: the crashed process may end
  return 0;
}
