// Groups many registry changes of this thread into one disk flush. While a batch is open, each
// change is still written to its hive at once, in order, but not flushed; `commit` (or the end
// of the batch) flushes every hive the batch touched. A crash before that loses a tail of the
// batch's changes, never a change made before it, and never leaves a torn value.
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

  // Flushes the changes made so far; ERROR_SUCCESS, or the error of the first failed flush.
  LONG commit();
};

}  // namespace tess::registry

TESS_API_END
