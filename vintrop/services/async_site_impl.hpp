// The IAsyncSite part of the main window: `vintrop::AsyncSiteImpl<Owner>` is an interface part of
// the owner's object list. The owner provides nothing; the part owns the scope and the pool and
// closes the pool when the owner is destroyed. The owner's destroy work drains the scope with
// vorn::drain_async_site(*async_scope(), ui_thread_id).
#pragma once

#include "vintrop/services/async_site.hpp"

namespace vintrop {

// The private pool: created on the first request, closed by the destructor.
class private_pool {
 public:
  private_pool() = default;
  ~private_pool();
  private_pool(const private_pool&) = delete;
  private_pool& operator=(const private_pool&) = delete;

  PTP_POOL* get();

 private:
  PTP_POOL pool_ = nullptr;
  bool created_ = false;
};

template <class Owner>
class AsyncSiteImpl : public vorn::com::details::intermediate<Owner, IAsyncSite> {
 public:
  vorn::async_site* async_scope() override { return &scope_; }
  void track(quarn::details::future<> work) override { scope_.track(std::move(work)); }
  PTP_POOL* private_thread_pool() override { return pool_.get(); }

 private:
  vorn::async_site scope_;
  private_pool pool_;
};

}  // namespace vintrop
