// Read sessions: the hives a thread has brought up to date since its outermost session began.
#include "platform/registry/read_session.hpp"

#include <algorithm>
#include <cassert>
#include <vector>

#include "platform/registry/detail/hive.hpp"

namespace tess::registry {
namespace {
thread_local int session_depth = 0;
thread_local std::vector<const detail::hive*> up_to_date;
}  // namespace

namespace detail {
bool up_to_date_in_read_session(const hive* h) noexcept {
  return session_depth > 0 && std::find(up_to_date.begin(), up_to_date.end(), h) != up_to_date.end();
}
void remember_up_to_date(const hive* h) {
  if (session_depth > 0 && !up_to_date_in_read_session(h)) up_to_date.push_back(h);
}
}  // namespace detail

read_session::read_session() { ++session_depth; }

read_session::~read_session() {
  assert(owner_ == std::this_thread::get_id());  // another thread's snapshot would never end
  if (--session_depth == 0) up_to_date.clear();
}

}  // namespace tess::registry
