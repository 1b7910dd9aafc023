// Unregistering and clearing while other threads walk the same id's list.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/services_impl.hpp"

using vorn::com::details::value_on_stack;
using vorn::services::IServices;
using vorn::services::ServicesImpl;

namespace {
// Counts its live copies, so a callable freed twice or never shows up.
struct tracked_callable {
  std::atomic<int>* live;
  std::atomic<int>* calls;
  explicit tracked_callable(std::atomic<int>* l, std::atomic<int>* c) : live(l), calls(c) { ++*live; }
  tracked_callable(tracked_callable&& o) noexcept : live(o.live), calls(o.calls) { ++*live; }
  ~tracked_callable() { --*live; }
  bool operator()(void*, void*) {
    calls->fetch_add(1, std::memory_order_relaxed);
    return true;
  }
};
}  // namespace

TEST(ServicesConcurrency, UnregisterWhileOtherThreadsQueryTheSameId) {
  value_on_stack<ServicesImpl> services;
  std::atomic<int> live{0}, calls{0};
  std::atomic<bool> stop{false};
  constexpr std::uint32_t id = 0x1234;

  std::vector<std::thread> askers;
  for (int t = 0; t < 4; ++t)
    askers.emplace_back([&] {
      while (!stop.load()) services.query_service(id, nullptr, nullptr);
    });

  // At least 400 rounds, and on until the askers have walked into a registration at least once
  // (on a loaded machine they may start late).
  for (int round = 0; round < 400 || (calls.load() == 0 && round < 400000); ++round) {
    std::vector<std::shared_ptr<IServices::handle>> handles;
    for (int i = 0; i < 4; ++i)
      handles.push_back(services.register_service(id, tracked_callable(&live, &calls), true));
    for (auto& h : handles) services.unregister_service(h);
    if (round % 50 == 0) {
      services.register_service(id, tracked_callable(&live, &calls), false);
      services.clear();
    }
  }
  stop = true;
  for (auto& t : askers) t.join();
  EXPECT_EQ(live.load(), 0);  // every callable freed exactly once, after the last walk left it
  EXPECT_GT(calls.load(), 0);
  services.self_check();
}
