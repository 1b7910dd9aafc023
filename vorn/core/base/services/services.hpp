// vorn::services::IServices: the process-wide service registry. Callables are registered
// under 32-bit service ids; asking an id calls its callables in registration order until one
// returns false ("answered"). What `request` and `out` point to is each id's own contract.
//
//   auto h = services->register_service(id, [](void* request, void* out) { ...; return false; }, true);
//   services->query_service(id, &request, &out);   // out is untouched when nobody answers
//   services->unregister_service(h);               // h becomes empty
#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

#include "vorn/core/base/com/object.hpp"
#include "vorn/core/base/services/service_id.hpp"

namespace vorn::services {

// A registered callable: move-only, bool(void* request, void* out); true lets the walk go on.
class service_callback {
 public:
  service_callback() noexcept = default;
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, service_callback> &&
           std::is_invocable_r_v<bool, std::decay_t<F>&, void*, void*>) service_callback(F&& f)
      : fn_(std::make_unique<holder<std::decay_t<F>>>(std::forward<F>(f))) {}

  bool operator()(void* request, void* out) { return fn_->call(request, out); }
  explicit operator bool() const noexcept { return fn_ != nullptr; }

 private:
  struct callable {
    virtual ~callable() = default;
    virtual bool call(void* request, void* out) = 0;
  };
  template <class F>
  struct holder final : callable {
    template <class G>
    explicit holder(G&& g) : f(std::forward<G>(g)) {}
    bool call(void* request, void* out) override { return static_cast<bool>(f(request, out)); }
    F f;
  };
  std::unique_ptr<callable> fn_;
};

struct IServices : com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{44B2C77F-7CFA-4A77-9FC2-CE1C431C5F73}");

  // A registration's handle; dropping it does not unregister.
  struct handle {
    virtual ~handle() = default;
  };

  // Appends a registration for `id`; returns its handle when `want_handle`, else empty.
  virtual std::shared_ptr<handle> register_service(service_id id, service_callback callback,
                                                   bool want_handle) = 0;
  // Calls the id's callables on this thread, without any lock held, until one returns false.
  virtual void query_service(service_id id, void* request, void* out) = 0;
  // Removes the handle's registration and empties `h`; an empty handle does nothing.
  virtual void unregister_service(std::shared_ptr<handle>& h) = 0;
  // Removes every registration of every id.
  virtual void clear() = 0;

 protected:
  ~IServices() = default;
};

}  // namespace vorn::services
