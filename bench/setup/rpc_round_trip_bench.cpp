// Progress reports of the elevated worker: 100 000 set_progress round trips through the UI
// proxy and the UI side's endpoint, beside a bare ping-pong of 12-byte messages on a Unix
// socket pair (the same count, one thread each side). The goal is at most 5 times the bare time.
//
//   build/bench/setup/bench_setup_rpc_round_trip
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <thread>

#include "platform/base/unique_fd.hpp"
#include "setup/engine/pipe_transport.hpp"
#include "setup/engine/rpc_endpoint.hpp"
#include "setup/engine/ui_proxy.hpp"
#include "setup/engine/ui_server.hpp"

namespace {

constexpr int round_trips = 100000;

void bench_proxy_progress(benchmark::State& state) {
  setup::null_ui ui;
  setup::ui_answers answers;
  answers.ui = &ui;
  for (auto _ : state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) state.SkipWithError("socketpair");
    setup::rpc_endpoint ui_side([&](std::uint32_t id, std::span<const std::uint8_t> payload) {
      return setup::rpc_dispatch(answers, id, payload);
    });
    ui_side.start(setup::pipe_handle(fds[0]));
    setup::ui_proxy proxy{setup::pipe_handle(fds[1])};
    for (int i = 0; i < round_trips; ++i) benchmark::DoNotOptimize(proxy.set_progress(i));
  }
  state.SetItemsProcessed(state.iterations() * round_trips);
}

void bench_bare_ping_pong(benchmark::State& state) {
  for (auto _ : state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) state.SkipWithError("socketpair");
    const tess::unique_fd echo_end(fds[0]), own_end(fds[1]);
    std::thread echo([fd = fds[0]] {
      std::array<std::uint8_t, 12> message{};
      for (int i = 0; i < round_trips; ++i) {
        if (::read(fd, message.data(), message.size()) != ssize_t(message.size())) return;
        if (::write(fd, message.data(), message.size()) != ssize_t(message.size())) return;
      }
    });
    std::array<std::uint8_t, 12> message{};
    for (int i = 0; i < round_trips; ++i) {
      message[0] = std::uint8_t(i);
      if (::write(fds[1], message.data(), message.size()) != ssize_t(message.size())) break;
      if (::read(fds[1], message.data(), message.size()) != ssize_t(message.size())) break;
    }
    echo.join();
  }
  state.SetItemsProcessed(state.iterations() * round_trips);
}

}  // namespace

BENCHMARK(bench_bare_ping_pong)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bench_proxy_progress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
