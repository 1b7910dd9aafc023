/*
 * Runs the curl transport against a real loopback HTTPS server and checks status, body, error text
 * and cancellation. The fixture sets the routes, starts the server and makes its authority trusted
 * through the process-wide HTTP options. Most tests go through run(), which turns the callback
 * interface into a blocking call. The cancellation test calls the transport directly, because it
 * needs the transfer handle while the request is still open.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

#include "vorn/core/net/detail/curl_transport.hpp"
#include "vorn/core/net/http_options.hpp"
#include "vorn/core/net/tests/test_server.hpp"

using namespace vorn::net;
using namespace vorn::net::detail;

namespace {

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv.server().Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("hi " + req.get_header_value("Accept") + " " + req.get_header_value("User-Agent"),
                      "text/plain");
    });
    srv.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      // The 1 MiB body is far larger than the sink used for this route, so any attempt to store it
      // would be noticed.
      res.status = 404;
      res.set_content(std::string(1 << 20, 'x'), "text/plain");
    });
    srv.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + ":" + req.body, "text/plain");
    });
    srv.start();
    http_options o;
    o.ca_file = srv.ca_file();
    set_http_options(o);
  }
  void TearDown() override { set_http_options({}); }

  // The callback refers to the local promise, so this frame has to stay alive until the result
  // arrives; the blocking get() sees to that.
  transfer_result run(transfer_request r) {
    std::promise<transfer_result> p;
    transport::instance().start(std::move(r), [&](transfer_result res) { p.set_value(std::move(res)); });
    return p.get_future().get();
  }

  vorn::net::testing::https_server srv;
};

}  // namespace

// The route echoes both headers, so one body comparison covers the caller's Accept header and the
// client's own User-Agent.
TEST_F(TransportTest, FetchesOverVerifiedHttpsWithHeaders) {
  auto sink = std::make_shared<memory_sink>(1024);
  auto r = run({srv.base() + "hello", {"Accept: application/json"}, "GET", "", sink});
  ASSERT_EQ(r.outcome, transfer_result::status::ok) << r.error;
  EXPECT_EQ(r.http_status, 200);
  EXPECT_EQ(sink->body,
            "hi application/json QVX Software vorn Library win7-compatible HTTP client. Version 1.0");
}

// Server and URL are the same as in the successful fetch; only the trusted authority is gone, so
// certificate verification is what fails.
TEST_F(TransportTest, UntrustedCertificateFails) {
  set_http_options({});  // the test authority is not trusted now
  auto r = run({srv.base() + "hello", {}, "GET", "", std::make_shared<memory_sink>(1024)});
  EXPECT_EQ(r.outcome, transfer_result::status::failed);
}

TEST_F(TransportTest, PlainHttpIsRefusedUnlessAllowedForLoopback) {
  std::string why;
  EXPECT_FALSE(url_allowed("http://127.0.0.1:1/x", why));
  EXPECT_FALSE(url_allowed("ftp://example.invalid/x", why));
  EXPECT_TRUE(url_allowed("https://example.invalid/x", why));
  http_options o;
  o.allow_loopback_http = true;
  set_http_options(o);
  EXPECT_TRUE(url_allowed("http://127.0.0.1:1/x", why));
  EXPECT_FALSE(url_allowed("http://192.0.2.1/x", why));
}

// A 404 still counts as a completed transfer, so callers must look at http_status as well as the
// outcome. The sink takes 16 bytes and the body has 1048576, so the ok outcome shows that the body
// was never held against the cap.
TEST_F(TransportTest, OtherStatusKeepsNoBody) {
  auto sink = std::make_shared<memory_sink>(16);
  auto r = run({srv.base() + "missing", {}, "GET", "", sink});
  EXPECT_EQ(r.outcome, transfer_result::status::ok);
  EXPECT_EQ(r.http_status, 404);
  EXPECT_TRUE(sink->body.empty());
}

// 70000 bytes exceed the cap of 65536, and the error has to name that limit.
TEST_F(TransportTest, BodyOverTheCapFailsWithAClearError) {
  srv.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(70000, 'b'), "text/plain");
  });
  auto sink = std::make_shared<memory_sink>(65536);
  auto r = run({srv.base() + "big", {}, "GET", "", sink});
  EXPECT_EQ(r.outcome, transfer_result::status::failed);
  EXPECT_NE(r.error.find("larger than 65536"), std::string::npos) << r.error;
}

TEST_F(TransportTest, PostSendsTheBodyAndContentType) {
  auto sink = std::make_shared<memory_sink>(1024);
  auto r = run({srv.base() + "echo", {"Content-Type: application/json"}, "POST", "{\"a\":1}", sink});
  ASSERT_EQ(r.outcome, transfer_result::status::ok) << r.error;
  EXPECT_EQ(sink->body, "application/json:{\"a\":1}");
}

// The order matters: wait until the handler has begun, cancel, collect the result, and only then
// release the handler. Releasing earlier could let the transfer finish normally and hide whether
// the cancellation worked.
TEST_F(TransportTest, CancelEndsAStalledTransfer) {
  // Shared with the server's handler, which may outlive this body by a few milliseconds.
  struct stall {
    std::promise<void> entered;
    std::atomic<bool> signalled{false}, release{false};
  };
  auto state = std::make_shared<stall>();
  srv.server().Get("/slow", [state](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [state](size_t, httplib::DataSink& sink) {
      // A promise can be set only once, so the exchange lets just the first call signal, even if
      // the provider runs again.
      if (!state->signalled.exchange(true)) state->entered.set_value();
      sink.write("x", 1);
      // Polls 500 times for 10 ms, so the handler gives up after about 5 seconds if it is never
      // released.
      for (int i = 0; i < 500 && !state->release; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      sink.done();
      return true;
    });
  });
  std::promise<transfer_result> p;
  auto t =
      transport::instance().start({srv.base() + "slow", {}, "GET", "", std::make_shared<memory_sink>(1024)},
                                  [&](transfer_result r) { p.set_value(std::move(r)); });
  state->entered.get_future().wait();
  t->cancel();
  auto r = p.get_future().get();
  state->release = true;
  EXPECT_EQ(r.outcome, transfer_result::status::cancelled);
}
