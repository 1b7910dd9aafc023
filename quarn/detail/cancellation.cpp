/*
 * Spreads one cancellation from a body to its tokens, their subscribed callbacks and the child
 * bodies. cancel() holds the body's lock throughout and takes each token's lock inside it, so
 * locks go from body to token. Registration tests the cancelled flag under the lock that
 * cancelling holds, so a newcomer is either refused or reached. Callbacks run with both locks held
 * and must not, on that thread, create or destroy tokens of the body or subscriptions of the
 * token.
 */
#include "quarn/cancellation.hpp"

#include <cstdio>
#include <cstdlib>

namespace quarn::details {

std::shared_ptr<cancellation_source_body> make_cancellation_source_body() {
  return std::make_shared<cancellation_source_body>();
}

cancellation_source_body::~cancellation_source_body() {
  // Tokens keep their body alive, so none can be listed here.
  tokens_.next = tokens_.prev = &tokens_;
}

void cancellation_source_body::cancel() {
  std::unique_lock lock(lock_);
  // Tested after locking, so a second caller returns only once the first has finished its
  // callbacks and children.
  if (cancelled_.load(std::memory_order_relaxed) != 0) return;
  cancelled_.store(1, std::memory_order_release);
  for (cancellation_link* l = tokens_.next; l != &tokens_; l = l->next) {
    static_cast<cancellation_token*>(l->owner)->cancel_locked();
  }
  // The recursion keeps this lock while taking the child's, so bodies must not form a cycle.
  for (auto& weak : children_)
    if (auto child = weak.lock()) child->cancel();
  children_.clear();
  children_.shrink_to_fit();
}

void cancellation_source_body::add_child(const std::shared_ptr<cancellation_source_body>& child) {
  std::unique_lock lock(lock_);
  if (cancelled_.load(std::memory_order_relaxed) == 0) {
    children_.push_back(child);
    return;
  }
  // Released first, so the child's callbacks do not run under this body's lock.
  lock.unlock();
  child->cancel();
}

namespace {
// Links of a list with a sentinel: each neighbour points back, and the walk returns to the head.
void check_links(const cancellation_link& head, const char* what) {
  for (const cancellation_link* l = &head;; l = l->next) {
    if (l->next->prev != l || (l != &head && l->owner == nullptr)) {
      std::fprintf(stderr, "quarn: broken %s list\n", what);
      std::abort();
    }
    if (l->next == &head) return;
  }
}
}  // namespace

void cancellation_source_body::self_check() const {
  std::shared_lock lock(lock_);
  check_links(tokens_, "token");
}

cancellation_token::cancellation_token(const cancellation_source& source, state_base* target)
    : cancellation_token(source.body(), target) {}

cancellation_token::cancellation_token(std::shared_ptr<cancellation_source_body> body, state_base* target)
    : body_(std::move(body)), target_(target) {
  std::unique_lock lock(body_->lock_);
  if (body_->cancelled_.load(std::memory_order_relaxed) != 0) throw operation_cancelled();
  link_.link_before(&body_->tokens_);
#ifndef NDEBUG
  check_links(body_->tokens_, "token");
#endif
}

cancellation_token::~cancellation_token() {
  {
    // Blocks while cancel() walks the list; after the unlink, cancel() can no longer reach this
    // token.
    std::unique_lock lock(body_->lock_);
    link_.unlink();
#ifndef NDEBUG
    check_links(body_->tokens_, "token");
#endif
  }
  std::lock_guard lock(lock_);
  while (subscriptions_.linked()) {
    cancellation_link* l = subscriptions_.next;
    l->unlink();
    // A subscription that outlives its token then finds null in detach() and leaves the dead token
    // alone.
    static_cast<cancellation_subscription_base*>(l->owner)->token_ = nullptr;
  }
}

void cancellation_token::cancel_locked() {
  std::lock_guard lock(lock_);
  // The coroutine's flag first: a coroutine that sees its token cancelled must also stop at its
  // next co_await.
  if (target_ != nullptr) target_->cancel_requested.store(1, std::memory_order_release);
  cancelled_.store(1, std::memory_order_release);
  for (cancellation_link* l = subscriptions_.next; l != &subscriptions_; l = l->next)
    static_cast<cancellation_subscription_base*>(l->owner)->run();
}

void cancellation_subscription_base::attach(cancellation_token& token) {
  std::lock_guard lock(token.lock_);
  if (token.cancelled_.load(std::memory_order_relaxed) != 0) throw operation_cancelled();
  link_.link_before(&token.subscriptions_);
  token_ = &token;
#ifndef NDEBUG
  check_links(token.subscriptions_, "subscription");
#endif
}

void cancellation_subscription_base::detach() noexcept {
  // Also ends the repeated call: the derived destructor detaches before callback_ is destroyed,
  // then the base destructor detaches again.
  if (token_ == nullptr) return;
  std::lock_guard lock(token_->lock_);
  link_.unlink();
  token_ = nullptr;
}

}  // namespace quarn::details
