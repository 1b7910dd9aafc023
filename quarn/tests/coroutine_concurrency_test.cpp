// Races between threads over frame lifetime, cancellation, when_all and the async queue. Run
// under AddressSanitizer by CI (label "sanitize").
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "quarn/async_queue.hpp"
#include "quarn/cancellation.hpp"
#include "quarn/shared_future.hpp"
#include "quarn/tests/test_support.hpp"
#include "quarn/thread_pool.hpp"
#include "quarn/when_all.hpp"

using namespace quarn::details;
using quarn_test::frame_probe;
using quarn_test::wait_until;

namespace {
// Starts on the caller's thread and finishes on a pool thread, so its end can overlap whatever the
// caller does with the future next.
future<int> hop_and_return(int v, frame_probe) {
  co_await resume_on_thread_pool{};
  co_return v;
}
}  // namespace

TEST(CoroutineConcurrency, FrameIsFreedOnceWhenReleaseRacesTheCoroutinesEnd) {
  constexpr int rounds = 2000;
  std::atomic<int> freed{0};
  long sum = 0;
  for (int i = 0; i < rounds; ++i) {
    auto f = hop_and_return(i, frame_probe(&freed));
    if (i % 2 == 0) {
      f.release();  // races the pool thread's final suspension
    } else {
      wait_for_future(f);
      sum += f.get();
    }
  }
  // Even rounds have no future left to wait on, and their frames end on pool threads in their own
  // time, so the count has to be polled.
  wait_until([&] { return freed.load() == rounds; });
  EXPECT_EQ(freed.load(), rounds);
  // Only odd values were added. The 1000 odd numbers from 1 to 1999 sum to 1000 * 1000 =
  // 1,000,000, the same as 1000 * 2000 / 2.
  EXPECT_EQ(sum, long(rounds / 2) * long(rounds) / 2);
}

TEST(CoroutineConcurrency, AwaiterOnAnotherThreadRacesTheProducer) {
  constexpr int rounds = 1000;
  std::atomic<int> freed{0}, results{0};
  std::vector<future<>> consumers;
  for (int i = 0; i < rounds; ++i)
    consumers.push_back([](future<int> f, std::atomic<int>& results) -> future<> {
      // Producer and consumer both hop to the pool, so f may finish before, during or after the
      // await below, and the consumer has to get its value in each case.
      co_await resume_on_thread_pool{};
      results += co_await f;
    }(hop_and_return(1, frame_probe(&freed)), results));
  for (auto& c : consumers) wait_for_future(c);
  consumers.clear();
  EXPECT_EQ(results.load(), rounds);
  wait_until([&] { return freed.load() == rounds; });
}

TEST(CoroutineConcurrency, CancelRacesTokensAndSubscriptionsOnPoolThreads) {
  for (int round = 0; round < 50; ++round) {
    cancellation_source parent, source;
    parent.body()->add_child(source.body());
    std::atomic<int> callbacks{0}, cancelled{0};
    std::vector<future<>> work;
    for (int i = 0; i < 16; ++i)
      work.push_back([](cancellation_source source, std::atomic<int>& callbacks) -> future<> {
        co_await resume_on_thread_pool{};
        for (int n = 0; n < 20; ++n) {
          // Token and subscription are made anew and destroyed on each of the 20 turns, so the
          // cancel can land while they are being attached, in place or being removed.
          cancellation_token token(source, co_await current_state);
          cancellation_subscription sub(token, [&] { ++callbacks; });
          co_await resume_on_thread_pool{};
        }
      }(source, callbacks));
    parent.cancel();
    for (auto& w : work) {
      wait_for_future(w);
      // Work that got through its 20 turns before the cancel returns normally, so both outcomes
      // are accepted here.
      try {
        w.get();
      } catch (const operation_cancelled&) {
        ++cancelled;
      }
    }
    EXPECT_TRUE(source.is_cancelled());
    EXPECT_LE(callbacks.load(), 16);  // at most once per coroutine: its live subscription
  }
}

TEST(CoroutineConcurrency, WhenAllOverPoolMembersKeepsOneFailure) {
  constexpr int members = 200;
  std::atomic<int> finished{0}, freed{0};
  std::vector<future<>> parts;
  for (int i = 0; i < members; ++i)
    parts.push_back([](int i, std::atomic<int>& finished, frame_probe) -> future<> {
      co_await resume_on_thread_pool{};
      // Counted before the throw, so failing members are included. Members 0, 7, 14 and so on up
      // to 196 throw, 29 of the 200, and the combined future still has to wait for the whole set
      // and report a single failure.
      ++finished;
      if (i % 7 == 0) throw std::runtime_error("member failed");
    }(i, finished, frame_probe(&freed)));
  auto all = when_all(std::move(parts));
  wait_for_future(all);
  EXPECT_EQ(finished.load(), members);
  EXPECT_THROW(all.get(), std::runtime_error);
  // The members were moved into the combined future, and their frames may live as long as it does,
  // so it is given up before the frames are counted.
  all.release();
  wait_until([&] { return freed.load() == members; });
}

TEST(CoroutineConcurrency, QueueKeepsEachProducersOrder) {
  constexpr int producers = 4, per_producer = 300;
  async_queue q;
  auto consumer = [](async_queue& q) -> future<std::map<int, std::vector<int>>> {
    std::map<int, std::vector<int>> seen;
    for (int n = 0; n < producers * per_producer; ++n) {
      auto item = co_await q.pop();
      // Puts the producer's split counter together again, with the shift done before the OR: 299
      // is sent as 43 and 1, and 43 | 1 << 8 is 299.
      seen[item[0]].push_back(item[1] | item[2] << 8);
    }
    co_return seen;
  }(q);
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&q, p] {
      for (int i = 0; i < per_producer; ++i)
        q.push({std::uint8_t(p), std::uint8_t(i & 0xFF), std::uint8_t(i >> 8)});
    });
  for (auto& t : threads) t.join();
  wait_for_future(consumer);
  auto seen = consumer.get();
  ASSERT_EQ(seen.size(), std::size_t(producers));
  for (auto& [p, values] : seen) {
    ASSERT_EQ(values.size(), std::size_t(per_producer));
    // Only the order within one producer is fixed; how the four producers interleave is left open.
    for (int i = 0; i < per_producer; ++i) EXPECT_EQ(values[i], i);
  }
}

TEST(CoroutineConcurrency, SharedFutureResumesEveryAwaiterOnce) {
  for (int round = 0; round < 50; ++round) {
    auto shared = std::make_shared<shared_future_impl<int>>(hop_and_return(3, frame_probe(nullptr)));
    std::atomic<int> total{0};
    std::vector<future<>> readers;
    for (int i = 0; i < 16; ++i)
      readers.push_back([](std::shared_ptr<shared_future_impl<int>> s, std::atomic<int>& total) -> future<> {
        co_await resume_on_thread_pool{};
        total += co_await *s;
      }(shared, total));
    for (auto& r : readers) wait_for_future(r);
    // The 16 readers add 3 each, so 48 shows that every one of them got the value.
    EXPECT_EQ(total.load(), 48);
  }
}
