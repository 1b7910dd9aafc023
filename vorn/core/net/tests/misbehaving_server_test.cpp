// Servers that stall, trickle or never stop: every request ends with a clear error within the
// limit that applies to it (short limits are set for the test).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "vorn/core/net/builtin_http_client.hpp"
#include "vorn/core/net/http_options.hpp"
#include "vorn/core/net/tests/net_test_support.hpp"
#include "vorn/core/net/tests/test_server.hpp"

using namespace vorn;
using namespace vorn::net::testing;
using namespace std::chrono_literals;

namespace {

constexpr auto connect_limit = 3000ms;  // a dozen TLS handshakes at once on a busy machine
constexpr auto low_speed_limit = 1s;
constexpr auto request_limit = 3000ms;
constexpr auto download_limit = 5000ms;

class MisbehavingServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = srv.server();
    s.Get("/stall-headers", [this](const httplib::Request&, httplib::Response& res) {
      wait_for_release(30s);
      res.set_content("late", "text/plain");
    });
    stream("/stall-body", 200, 0ms, 8, true);
    stream("/trickle", 200, 100ms, 1);        // 10 bytes a second, without end
    stream("/slow-trickle", 200, 1500ms, 1);  // under a byte a second
    stream("/endless", 200, 0ms, 4096);
    stream("/endless-404", 404, 0ms, 4096);
    stream("/endless-500", 500, 0ms, 4096);
    length_lie("/length-lie", std::size_t(10) << 30);
    length_lie("/short-length-lie", std::size_t(1) << 20);
    // Every case runs at once, each holding a server thread while it stalls.
    s.new_task_queue = [] { return new httplib::ThreadPool(24); };
    srv.start();
    net::http_options o;
    o.ca_file = srv.ca_file();
    o.connect_timeout = connect_limit;
    o.low_speed_time = low_speed_limit;
    o.request_timeout = request_limit;
    o.download_timeout = download_limit;
    net::set_http_options(o);
    client = details::make_builtin_http_client(tess::utf8_to_utf16(srv.base()));
  }
  void TearDown() override {
    release = true;
    net::set_http_options({});
  }

  void wait_for_release(std::chrono::milliseconds at_most, httplib::DataSink* sink = nullptr) {
    const auto end = std::chrono::steady_clock::now() + at_most;
    while (!release && std::chrono::steady_clock::now() < end && (!sink || sink->is_writable()))
      std::this_thread::sleep_for(10ms);
  }

  // Announces `length` bytes, sends 1 KiB of them and stalls.
  void length_lie(const char* route, std::size_t length) {
    srv.server().Get(route, [=, this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(length, "application/octet-stream",
                               [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write(std::string(1024, 'l').data(), 1024);
                                 wait_for_release(30s, &sink);
                                 return false;
                               });
    });
  }

  // A chunked body of `chunk` bytes every `every`, without end, or (then_stall) one chunk and
  // then silence.
  void stream(const char* route, int status, std::chrono::milliseconds every, std::size_t chunk,
              bool then_stall = false) {
    srv.server().Get(route, [=, this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_chunked_content_provider(
          "application/octet-stream", [=, this](std::size_t, httplib::DataSink& sink) {
            const std::string bytes(chunk, 'x');
            while (!release && sink.is_writable() && sink.write(bytes.data(), bytes.size())) {
              if (then_stall) {
                wait_for_release(30s, &sink);
                break;
              }
              std::this_thread::sleep_for(every);
            }
            return false;
          });
    });
  }

  https_server srv;
  com::details::com_ptr<IHttpClient> client;
  temp_folder folder;
  std::atomic<bool> release{false};
};

struct misbehaviour {
  const char* path;
  bool download;
  HRESULT error;
  const char* says;                 // part of the message; null: a timeout or too slow
  std::chrono::milliseconds limit;  // the limit that must end it
};

}  // namespace

TEST_F(MisbehavingServerTest, EachEndsWithAClearErrorWithinItsLimit) {
#if defined(__SANITIZE_THREAD__)
  // Two dozen stalled TLS streams at once inside the test server (cpp-httplib over OpenSSL,
  // neither instrumented) make ThreadSanitizer report races in the server's own workers.
  GTEST_SKIP() << "the test server's TLS workers are not instrumented";
#endif
  const HRESULT timeout = HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT);
  const HRESULT too_large = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  // A low-speed abort comes up to the speed window (5 s of history) after the last data.
  const auto after_data = low_speed_limit + 5s;
  const misbehaviour cases[] = {
      {"stall-headers", false, timeout, nullptr, low_speed_limit},
      {"stall-body", false, timeout, nullptr, request_limit},
      {"stall-body", true, timeout, nullptr, after_data},
      {"trickle", false, timeout, nullptr, request_limit},
      {"trickle", true, timeout, nullptr, download_limit},  // fast enough, but without end
      {"slow-trickle", true, timeout, nullptr, after_data},
      {"endless-404", false, E_INVALIDARG, "HTTP status 404", request_limit},
      {"endless-500", true, E_INVALIDARG, "HTTP status 500", request_limit},
      {"length-lie", false, too_large, "larger than", request_limit},
      {"length-lie", true, too_large, "larger than", request_limit},
      {"short-length-lie", false, timeout, nullptr, request_limit},
      {"short-length-lie", true, timeout, nullptr, after_data},
  };
  // All at once: each ends on its own limit, whatever the others do.
  const auto start = std::chrono::steady_clock::now();
  struct outcome {
    HRESULT hr = 0;
    std::string message;
    std::chrono::steady_clock::duration took{};
  };
  std::vector<outcome> outcomes(std::size(cases));
  std::vector<std::thread> waiters;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto dest = folder.path / ("out" + std::to_string(i));
    auto text = c.download ? quarn::details::future<std::string>()
                           : client->get_text(tess::utf8_to_utf16(c.path), {});
    auto file = c.download ? client->download_file(tess::utf8_to_utf16(c.path),
                                                   tess::utf8_to_utf16(dest.string()), {})
                           : quarn::details::future<bool>();
    waiters.emplace_back(
        [&, i, text = std::move(text), file = std::move(file), download = c.download]() mutable {
          outcomes[i].hr = download ? failure_of(std::move(file), &outcomes[i].message)
                                    : failure_of(std::move(text), &outcomes[i].message);
          outcomes[i].took = std::chrono::steady_clock::now() - start;
        });
  }
  for (auto& w : waiters) w.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c.path) + (c.download ? " (download)" : " (text)"));
    EXPECT_EQ(outcomes[i].hr, c.error) << outcomes[i].message;
    const std::string& message = outcomes[i].message;
    const bool says = c.says ? message.find(c.says) != std::string::npos
                             : message.find("too slow") != std::string::npos ||
                                   message.find("timed out") != std::string::npos;
    EXPECT_TRUE(says) << message;
    // The limit plus time for the slowest check of it, never the server's own 30 s.
    EXPECT_LT(outcomes[i].took, c.limit + 3s);
  }
  EXPECT_TRUE(folder.names().empty());
}

TEST_F(MisbehavingServerTest, APeerThatNeverAnswersTheHandshakeHitsTheConnectLimit) {
  // A listening socket that is never accepted from: the connection opens, TLS never starts.
  const tess::unique_fd listening(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int listener = listening.get();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  constexpr auto handshake_limit = 500ms;
  auto o = net::get_http_options();
  o.connect_timeout = handshake_limit;
  net::set_http_options(o);
  auto silent = details::make_builtin_http_client(
      tess::utf8_to_utf16("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/"));
  const auto start = std::chrono::steady_clock::now();
  std::string message;
  EXPECT_EQ(failure_of(silent->get_text(u"x", {}), &message), HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT))
      << message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, handshake_limit + 3s);
}

TEST_F(MisbehavingServerTest, DownloadsStopAtTheirSizeCap) {
  auto o = net::get_http_options();
  o.max_download_size = 100000;
  net::set_http_options(o);
  // Announced larger than the cap, or an endless body without a length: refused either way.
  for (const char16_t* path : {u"short-length-lie", u"endless"}) {
    std::string message;
    EXPECT_EQ(failure_of(client->download_file(path, tess::utf8_to_utf16((folder.path / "big").string()), {}),
                         &message),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER))
        << message;
    EXPECT_NE(message.find("larger than 100000 bytes"), std::string::npos) << message;
  }
  EXPECT_TRUE(folder.names().empty());
}
