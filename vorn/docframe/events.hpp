// Event lists of the docking host: handlers are appended at the tail and never removed; they
// run head to tail and, for events with a result, the last handler's result counts.
#pragma once

#include <functional>
#include <list>
#include <optional>

namespace vorn::docframe {

template <class Signature>
class event_list;

template <class R, class... Args>
class event_list<R(Args...)> {
 public:
  using handler = std::function<R(Args...)>;

  void append(handler h) { handlers_.push_back(std::move(h)); }
  bool empty() const noexcept { return handlers_.empty(); }
  void clear() noexcept { handlers_.clear(); }

  // Runs every handler; the result of the last one, or nothing without handlers. Handlers
  // appended while the list runs are called too.
  auto fire(Args... args) {
    if constexpr (std::is_void_v<R>) {
      for (auto& h : handlers_) h(args...);
    } else {
      std::optional<R> last;
      for (auto& h : handlers_) last = h(args...);
      return last;
    }
  }

 private:
  std::list<handler> handlers_;
};

}  // namespace vorn::docframe
