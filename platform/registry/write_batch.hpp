// Groups many registry changes of this thread into one append and one disk flush per hive.
// While a batch is open, each change is checked and applied in this process at once (every
// thread here sees it), and its record is queued; `commit` (or the end of the batch) appends the
// queued records of every hive the batch changed and flushes them. Other processes see the
// changes from then on, after any they made meanwhile (the later change of a value wins).
// Inside the batch, this thread reads a hive the batch changed as the batch found it plus this
// process's changes. A failed append is reported by `commit` and leaves the hive as it was before the
// append; a crash loses a tail of the batch's changes (before the commit, all of them unless the
// batch queued more than it holds in memory), never one made before it.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

namespace tess::registry {

class write_batch {
 public:
  write_batch();
  ~write_batch();
  write_batch(const write_batch&) = delete;
  write_batch& operator=(const write_batch&) = delete;

  // Appends and flushes the changes made so far; ERROR_SUCCESS, or the error of the first hive
  // whose append failed (its changes since the batch began or last committed are lost).
  LONG commit();
};

}  // namespace tess::registry

TESS_API_END
