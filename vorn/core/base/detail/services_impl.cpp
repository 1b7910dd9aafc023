#include "vorn/core/base/services/services_impl.hpp"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "vorn/core/base/services/process_services.hpp"

namespace vorn::services {

IServices* process_services = nullptr;

// A registration, or the sentinel of a list. Links, `linked` and the handle are guarded by the
// registry's lock; `pins` counts the walks standing on the node.
struct ServicesImpl::node {
  node* next = this;
  node* prev = this;
  service_callback callback;
  std::weak_ptr<ServiceHandle> handle;
  std::atomic<std::uint32_t> pins{0};
  std::atomic<bool> removed{false};
  bool sentinel = false;
  bool linked = false;
};

struct ServicesImpl::registration_list {
  node head;
  registration_list() { head.sentinel = true; }

  void append(node* n) noexcept {
    n->prev = head.prev;
    n->next = &head;
    head.prev->next = n;
    head.prev = n;
    n->linked = true;
  }
  static void unlink(node* n) noexcept {
    n->prev->next = n->next;
    n->next->prev = n->prev;
    n->next = n->prev = n;
    n->linked = false;
  }
};

namespace {

// The first node from `n` on that is still registered, or null at the sentinel.
ServicesImpl::node* first_live(ServicesImpl::node* n) noexcept {
  while (!n->sentinel && n->removed.load(std::memory_order_relaxed)) n = n->next;
  return n->sentinel ? nullptr : n;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "ServicesImpl self-check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace

ServicesImpl::ServicesImpl() = default;

ServicesImpl::~ServicesImpl() {
  clear();
  for (auto& list : retired_) {
    while (list->head.next != &list->head) {
      node* n = list->head.next;
      registration_list::unlink(n);
      delete n;
    }
  }
}

void ServicesImpl::mark_removed_locked(node* n) noexcept {
  n->removed.store(true, std::memory_order_relaxed);
  if (auto h = n->handle.lock()) h->node_ = nullptr;
  n->handle.reset();
}

std::shared_ptr<IServices::handle> ServicesImpl::register_service(service_id id, service_callback callback,
                                                                  bool want_handle) {
  auto n = std::make_unique<node>();
  n->callback = std::move(callback);
  std::shared_ptr<ServiceHandle> h;
  if (want_handle) {
    h = std::make_shared<ServiceHandle>(id, n.get());
    n->handle = h;
  }
  {
    std::unique_lock lock(lock_);
    auto& list = lists_[id];
    if (!list) list = std::make_unique<registration_list>();
    list->append(n.release());
  }
#ifndef NDEBUG
  self_check();
#endif
  return h;
}

// Drops a walk's pin. `removed` only changes under the exclusive lock, so under the shared lock
// a live node is simply unpinned. A removed node stays pinned until the exclusive lock is held,
// so nobody else can free it meanwhile; the last pin of a removed node frees it.
void ServicesImpl::unpin(node* n) noexcept {
  {
    std::shared_lock lock(lock_);
    if (!n->removed.load(std::memory_order_relaxed)) {
      n->pins.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
  }
  unpin_removed(n);
}

void ServicesImpl::unpin_removed(node* n) noexcept {
  node* doomed = nullptr;
  {
    std::unique_lock lock(lock_);
    if (n->pins.fetch_sub(1, std::memory_order_relaxed) == 1 && n->linked) {
      registration_list::unlink(n);
      doomed = n;
    }
  }
  delete doomed;  // the callable is destroyed without the lock held
}

// The walk reads (and pins) the next node before it calls the current one, so registrations
// appended by the last callable of a walk are left for the next query. One shared lock per
// callable: the step that unpins the node just called also pins the one after the next.
void ServicesImpl::query_service(service_id id, void* request, void* out) {
  node* current = nullptr;
  node* next = nullptr;
  {
    std::shared_lock lock(lock_);
    auto it = lists_.find(id);
    if (it == lists_.end()) return;
    current = first_live(it->second->head.next);
    if (current == nullptr) return;
    current->pins.fetch_add(1, std::memory_order_relaxed);
    next = first_live(current->next);
    if (next != nullptr) next->pins.fetch_add(1, std::memory_order_relaxed);
  }
  while (current != nullptr) {
    bool go_on = true;
    if (!current->removed.load(std::memory_order_relaxed)) {
      try {
        go_on = current->callback(request, out);
      } catch (...) {
        unpin(current);
        if (next != nullptr) unpin(next);
        throw;
      }
    }
    if (!go_on) {
      unpin(current);
      if (next != nullptr) unpin(next);
      return;
    }
    node* after = nullptr;
    bool current_removed;
    {
      std::shared_lock lock(lock_);
      // As in unpin: a removed node keeps its pin until the exclusive lock is held.
      current_removed = current->removed.load(std::memory_order_relaxed);
      if (!current_removed) current->pins.fetch_sub(1, std::memory_order_relaxed);
      if (next != nullptr) {
        after = first_live(next->next);
        if (after != nullptr) after->pins.fetch_add(1, std::memory_order_relaxed);
      }
    }
    if (current_removed) unpin_removed(current);
    current = next;
    next = after;
  }
}

void ServicesImpl::unregister_service(std::shared_ptr<handle>& h) {
  if (!h) return;
  node* doomed = nullptr;
  if (auto* sh = dynamic_cast<ServiceHandle*>(h.get())) {
    std::unique_lock lock(lock_);
    if (node* n = sh->node_) {
      mark_removed_locked(n);
      if (n->pins.load(std::memory_order_relaxed) == 0) {
        registration_list::unlink(n);
        doomed = n;
      }
    }
  }
  delete doomed;  // the callable is destroyed without the lock held
  h.reset();
#ifndef NDEBUG
  self_check();
#endif
}

void ServicesImpl::clear() {
  std::vector<node*> doomed;
  {
    std::unique_lock lock(lock_);
    for (auto& [id, list] : lists_) {
      for (node* n = list->head.next; n != &list->head;) {
        node* next = n->next;
        mark_removed_locked(n);
        if (n->pins.load(std::memory_order_relaxed) == 0) {
          registration_list::unlink(n);
          doomed.push_back(n);
        }
        n = next;
      }
      if (list->head.next != &list->head) retired_.push_back(std::move(list));
    }
    lists_.clear();
  }
  for (node* n : doomed) delete n;
}

void ServicesImpl::self_check() const {
  std::shared_lock lock(lock_);
  auto check_list = [](const registration_list& list) {
    check(list.head.sentinel, "list head is not a sentinel");
    const node* n = &list.head;
    do {
      check(n->next->prev == n, "broken links");
      n = n->next;
      check(n == &list.head || (!n->sentinel && n->linked), "stray node in list");
      if (n != &list.head && !n->removed.load(std::memory_order_relaxed)) {
        if (auto h = n->handle.lock()) check(h->node_ == n, "handle does not point at its node");
      }
    } while (n != &list.head);
  };
  for (const auto& [id, list] : lists_) check_list(*list);
  for (const auto& list : retired_) check_list(*list);
}

}  // namespace vorn::services
