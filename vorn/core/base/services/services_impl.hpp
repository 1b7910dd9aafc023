// vorn::services::ServicesImpl: the registry behind IServices. One reader-writer lock guards a
// map from id to a circular list of registrations (in registration order). A query walks its
// list without holding the lock across calls; each node it stands on is pinned, and a removed
// node is freed only once no walk can reach it, so unregistering during a walk is safe.
#pragma once

#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "vorn/core/base/services/services.hpp"

namespace vorn::services {

class ServicesImpl : public com::details::object<ServicesImpl, IServices> {
 public:
  struct node;
  struct registration_list;

  // {id, registration node}; the node pointer is cleared when the registration is removed.
  class ServiceHandle final : public IServices::handle {
   public:
    ServiceHandle(service_id id, node* n) noexcept : id_(id), node_(n) {}
    service_id id() const noexcept { return id_; }

   private:
    friend class ServicesImpl;
    service_id id_;
    node* node_;  // guarded by the registry's lock
  };

  ServicesImpl();
  ~ServicesImpl() override;
  ServicesImpl(const ServicesImpl&) = delete;
  ServicesImpl& operator=(const ServicesImpl&) = delete;

  std::shared_ptr<handle> register_service(service_id id, service_callback callback,
                                           bool want_handle) override;
  void query_service(service_id id, void* request, void* out) override;
  void unregister_service(std::shared_ptr<handle>& h) override;
  void clear() override;

  // Debug check of the lists' links and handle back-pointers; aborts on a broken invariant.
  void self_check() const;

 private:
  void mark_removed_locked(node* n) noexcept;
  void unpin(node* n) noexcept;
  void unpin_removed(node* n) noexcept;

  mutable std::shared_mutex lock_;
  std::unordered_map<service_id, std::unique_ptr<registration_list>> lists_;
  // Lists dropped by clear() while a walk still stood on one of their nodes.
  std::vector<std::unique_ptr<registration_list>> retired_;
};

}  // namespace vorn::services
