// Groups the registry reads of this thread into one snapshot: the first read of a hive inside
// the session brings it up to date under the file lock, later reads use the tree as it was then
// (plus this process's own changes) without touching the file. A load of many values costs one
// lock and one replay, and sees one generation of what other processes write.
#pragma once

#include <thread>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess::registry {

// Sessions nest; the outermost one ends the snapshot. End a session on the thread that began it.
class read_session {
 public:
  read_session();
  ~read_session();
  read_session(const read_session&) = delete;
  read_session& operator=(const read_session&) = delete;

 private:
  std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace tess::registry

TESS_API_END
