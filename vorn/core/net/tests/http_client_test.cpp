/*
 * Runs the built-in client against a local HTTPS server with scripted routes and checks bodies,
 * failure codes and the files left in a temporary folder. The fixture adds its routes, starts the
 * server, sets the process-wide options and then makes the client. Stalling routes signal a
 * promise when a request reaches them, so a test can cancel while the request is known to be
 * running. The last tests need no server: they cover address joining and the client factory.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <sstream>

#include "platform/base/utf.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/net/builtin_http_client.hpp"
#include "vorn/core/net/http_client_service.hpp"
#include "vorn/core/net/http_exception.hpp"
#include "vorn/core/net/http_options.hpp"
#include "vorn/core/net/tests/net_test_support.hpp"
#include "vorn/core/net/tests/test_server.hpp"

using namespace vorn;
using namespace vorn::net::testing;
using quarn::details::cancellation_source;

namespace {

// Binary mode keeps the bytes unchanged for exact comparison. A file that cannot be opened reads
// as an empty string, just like an empty file.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = srv.server();
    // Echoes two request headers as "Accept|User-Agent", so a test reads from the body what the
    // client sent.
    s.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Accept") + "|" + req.get_header_value("User-Agent"),
                      "text/plain");
    });
    s.Get("/json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"Version":30102,"list":[1,2]})", "application/json");
    });
    s.Get("/not-json",
          [](const httplib::Request&, httplib::Response& res) { res.set_content("{oops", "text/plain"); });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("gone", "text/plain");
    });
    // The number in the path is the body size: /bytes/10 answers with ten 'b' characters.
    s.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), 'b'), "application/octet-stream");
    });
    // Runs on a server thread, hence the lock around `posted`, which the test thread reads. The
    // request is kept as "content type|X-Batch|body".
    s.Post("/collect", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard guard(posted_lock);
      posted = req.get_header_value("Content-Type") + "|" + req.get_header_value("X-Batch") + "|" + req.body;
      res.status = 204;
    });
    s.Post("/reject", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    stalled = std::make_shared<stalled_route>();
    s.Post("/stall", [state = stalled, this](const httplib::Request&, httplib::Response& res) {
      // A promise can be set only once, so a test may post to this route a single time.
      post_entered.set_value();
      // Holds the request until released, for at most 500 waits of 10 ms, about 5 seconds, so a
      // test that never releases it cannot block the server for good.
      for (int i = 0; i < 500 && !state->release; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      res.status = 204;
    });
    stalled_route::install(s, "/stall", stalled);
    srv.start();
    net::http_options o;
    o.ca_file = srv.ca_file();
    // Small enough for a test to exceed by one byte, yet above 64 KiB.
    o.max_text_size = 100000;
    net::set_http_options(o);
    client = details::make_builtin_http_client(tess::utf8_to_utf16(srv.base()));
  }
  void TearDown() override {
    // Lets handlers that are still stalling return. The options are process-wide, so they are
    // reset to keep this server's certificate file and text cap out of later tests.
    stalled->release = true;
    net::set_http_options({});
  }

  https_server srv;
  // Shared because the route handler holds its own reference to the release flag.
  std::shared_ptr<stalled_route> stalled;
  com::details::com_ptr<IHttpClient> client;
  temp_folder folder;
  std::mutex posted_lock;
  std::string posted;
  std::promise<void> post_entered;
};

constexpr const char* user_agent = "QVX Software vorn Library win7-compatible HTTP client. Version 1.0";

}  // namespace

TEST_F(HttpClientTest, TextAndJsonAskForJsonWithTheClientsUserAgent) {
  EXPECT_EQ(await(client->get_text(u"headers", {})), std::string("application/json|") + user_agent);
  const nlohmann::json j = await(client->get_json(u"json", {}));
  EXPECT_EQ(j["Version"], 30102);
  EXPECT_EQ(j["list"].size(), 2u);
}

// The second request is waited for by blocking, not by co_await, so the resumed thread is held
// while the transfer runs. The result joins the first character of the JSON, "{", with the first
// 16 characters of the echoed headers, "application/json".
TEST_F(HttpClientTest, ContinuationsMayBlockOnFurtherRequests) {
  // A continuation running on the transfer thread would wait for itself here.
  auto chain = [](IHttpClient* c) -> quarn::details::future<std::string> {
    const std::string first = co_await c->get_text(u"json", {});
    auto second = c->get_text(u"headers", {});
    quarn::details::wait_for_future(second);
    co_return first.substr(0, 1) + second.get().substr(0, 16);
  };
  EXPECT_EQ(await(chain(client.get())), "{application/json");
}

// The route answers with a success status, so the failure comes from parsing alone and leaves the
// future as the parser's own exception type.
TEST_F(HttpClientTest, JsonThatDoesNotParseFailsWithTheParserError) {
  auto f = client->get_json(u"not-json", {});
  quarn::details::wait_for_future(f);
  EXPECT_THROW(f.get(), nlohmann::json::parse_error);
}

TEST_F(HttpClientTest, DownloadWritesTheBodyAndAsksForAnything) {
  const auto dest = folder.path / "out.txt";
  EXPECT_TRUE(await(client->download_file(u"headers", tess::utf8_to_utf16(dest.string()), {})));
  EXPECT_EQ(read_file(dest), std::string("*/*|") + user_agent);
  // Just the final name is listed, so no temporary file stays beside it.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.txt"});
}

// The 404 response has a body, "gone", which must become neither a text result nor a file.
TEST_F(HttpClientTest, NotFoundFailsWithInvalidArgAndLeavesNoFile) {
  EXPECT_EQ(failure_of(client->get_text(u"missing", {})), E_INVALIDARG);
  const auto dest = folder.path / "missing.bin";
  EXPECT_EQ(failure_of(client->download_file(u"missing", tess::utf8_to_utf16(dest.string()), {})),
            E_INVALIDARG);
  EXPECT_TRUE(folder.names().empty());
}

TEST_F(HttpClientTest, FailedDownloadKeepsAnEarlierFile) {
  const auto dest = folder.path / "kept.txt";
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the download starts.
  std::ofstream(dest) << "earlier";
  EXPECT_EQ(failure_of(client->download_file(u"missing", tess::utf8_to_utf16(dest.string()), {})),
            E_INVALIDARG);
  EXPECT_EQ(read_file(dest), "earlier");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"kept.txt"});
}

TEST_F(HttpClientTest, TextBodiesPastTheOldBufferAreWholeAndPastTheCapFail) {
  // 70000 bytes are more than a 64 KiB buffer holds: the whole body arrives.
  EXPECT_EQ(await(client->get_text(u"bytes/70000", {})).size(), 70000u);
  std::string message;
  // One byte over the cap of 100000 set in SetUp: the request fails instead of returning a
  // shortened body.
  EXPECT_EQ(failure_of(client->get_text(u"bytes/100001", {}), &message),
            HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_NE(message.find("larger than 100000 bytes"), std::string::npos) << message;
}

TEST_F(HttpClientTest, DownloadOverItsSizeLimitFailsAndLeavesNoFile) {
  // download_checked is not part of IHttpClient; the cast is valid because SetUp makes the
  // built-in class.
  auto* builtin = static_cast<details::HttpClient*>(client.get());
  const auto dest = folder.path / "big.bin";
  // The limit passed here, 4096, applies to this one download; 5000 bytes exceed it.
  EXPECT_EQ(failure_of(builtin->download_checked(u"bytes/5000", dest, {}, 4096, {})),
            HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(folder.names().empty());
}

TEST_F(HttpClientTest, RefusedCheckLeavesNoFile) {
  auto* builtin = static_cast<details::HttpClient*>(client.get());
  const auto dest = folder.path / "checked.bin";
  // The check sees the complete body, all 10 bytes, before it throws, and its E_FAIL is what the
  // caller gets.
  auto refuse = [](const std::filesystem::path& p) {
    EXPECT_EQ(std::filesystem::file_size(p), 10u);
    throw http_exception(E_FAIL, "refused");
  };
  EXPECT_EQ(failure_of(builtin->download_checked(u"bytes/10", dest, refuse, 4096, {})), E_FAIL);
  EXPECT_TRUE(folder.names().empty());
}

TEST_F(HttpClientTest, CancelledBeforeTheStartCreatesNoFile) {
  cancellation_source cancel;
  cancel.cancel();
  const auto dest = folder.path / "never.bin";
  EXPECT_EQ(failure_of(client->download_file(u"headers", tess::utf8_to_utf16(dest.string()), cancel)),
            quarn::details::cancelled_hresult);
  EXPECT_EQ(failure_of(client->get_text(u"headers", cancel)), quarn::details::cancelled_hresult);
  EXPECT_TRUE(folder.names().empty());
}

TEST_F(HttpClientTest, CancelledAfterTheFileWasCreatedRemovesIt) {
  cancellation_source cancel;
  const auto dest = folder.path / "partial.bin";
  auto f = client->download_file(u"stall", tess::utf8_to_utf16(dest.string()), cancel);
  // Waiting until the server has the request fixes the order: the file exists and the transfer is
  // running when the cancel comes.
  stalled->entered.get_future().wait();
  EXPECT_EQ(folder.names().size(), 1u);  // the download's file exists now
  cancel.cancel();
  EXPECT_EQ(failure_of(std::move(f)), quarn::details::cancelled_hresult);
  // Released only after the failure was seen, so the download ended through the cancel and not
  // because the server answered.
  stalled->release = true;
  EXPECT_TRUE(folder.names().empty());
}

TEST_F(HttpClientTest, PostSendsTheJsonBodyAndHeaders) {
  await(client->post(u"collect", R"({"events":[1]})", "application/json", {{u"X-Batch", u"7"}}, {}));
  {
    std::lock_guard guard(posted_lock);
    EXPECT_EQ(posted, R"(application/json|7|{"events":[1]})");
  }
  // Status 500 is outside the 2xx range that counts as accepted, so the post fails like a 404 does
  // for a fetch.
  EXPECT_EQ(failure_of(client->post(u"reject", "{}", "application/json", {}, {})), E_INVALIDARG);
  // A header that would split the request is refused before anything is sent.
  EXPECT_EQ(
      failure_of(client->post(u"collect", "{}", "application/json", {{u"X-Batch", u"1\r\nX-Evil: 1"}}, {})),
      E_INVALIDARG);
}

// The first post is cancelled while the server holds it. The second uses the same, already
// cancelled source on a route that records what it receives, so an empty `posted` shows that
// nothing arrived.
TEST_F(HttpClientTest, CancellingAPostAbortsItAndACancelledSourceSendsNothing) {
  quarn::details::cancellation_source cancel;
  auto f = client->post(u"stall", "{}", "application/json", {}, cancel);
  post_entered.get_future().wait();
  cancel.cancel();
  EXPECT_EQ(failure_of(std::move(f)), quarn::details::cancelled_hresult);
  EXPECT_EQ(failure_of(client->post(u"collect", "{}", "application/json", {}, cancel)),
            quarn::details::cancelled_hresult);
  std::lock_guard guard(posted_lock);
  EXPECT_TRUE(posted.empty());
}

TEST_F(HttpClientTest, PlainHttpAndUnopenedClientsFail) {
  std::string message;
  // SetUp leaves allow_loopback_http off, so the scheme alone gets this address refused and
  // nothing needs to listen on the port.
  auto plain = details::make_builtin_http_client(u"http://127.0.0.1:9/");
  EXPECT_EQ(failure_of(plain->get_text(u"x", {}), &message), HRESULT_FROM_WIN32(ERROR_INTERNET_INVALID_URL));
  EXPECT_NE(message.find("only HTTPS"), std::string::npos) << message;
  auto unopened = com::details::make_value<details::HttpClient>();
  // A full, reachable address is passed as the path, so the missing open call is the one reason to
  // fail.
  EXPECT_EQ(failure_of(unopened->get_text(tess::utf8_to_utf16(srv.base()), {})),
            HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
}

TEST(HttpClientUrl, JoinsAndCanonicalises) {
  struct row {
    const char16_t* base;
    const char16_t* path;
    const char* url;
  };
  // In the second row the space becomes %20 and ü its two UTF-8 bytes, %C3%BC. In the third, ".."
  // removes "a" and "." vanishes, which leaves /b/c.
  const row rows[] = {
      {u"https://example.invalid/api/", u"list.json", "https://example.invalid/api/list.json"},
      {u"", u"https://example.invalid/a b/ü", "https://example.invalid/a%20b/%C3%BC"},
      {u"https://example.invalid/a/", u"../b/./c", "https://example.invalid/b/c"},
      {u" https://example.invalid/x ", u"", "https://example.invalid/x"},
      {u"", u"", ""},
      {u"", u"not an address", ""},
  };
  for (const row& r : rows) {
    auto c = com::details::make_value<details::HttpClient>();
    c->open(u"https://first.invalid/");  // opening again keeps only the second base
    c->open(r.base);
    EXPECT_EQ(c->make_url(r.path), r.url) << tess::utf16_to_utf8(r.path);
  }
}

namespace {

// A client class of a component package, as the activator would create it.
class package_client : public com::details::object<package_client, IHttpClient> {
 public:
  bool open(const std::u16string& base) override {
    opened_with = base;
    return true;
  }
  quarn::details::future<nlohmann::json> get_json(std::u16string, cancellation_source) override {
    co_return {};
  }
  quarn::details::future<std::string> get_text(std::u16string, cancellation_source) override {
    co_return "package";
  }
  quarn::details::future<bool> download_file(std::u16string, std::u16string, cancellation_source) override {
    co_return false;
  }
  quarn::details::future<> post(std::u16string, std::string, std::string, std::vector<http_header>,
                                cancellation_source) override {
    co_return;
  }
  std::u16string opened_with;
};

}  // namespace

TEST(HttpClientFactory, UsesThePackageClassOrTheBuiltInClient) {
  // Three registrations follow in turn, each removed before the next, so one factory at a time
  // answers the query.
  com::details::value_on_stack<services::ServicesImpl> services_impl;
  services::IServices* registry = &services_impl;
  // No activator: the class cannot be created.
  auto h = register_http_client_factory(*registry, {});
  try {
    create_http_client(*registry, u"https://example.invalid/");
    // Reached only if the factory did not throw; the handler's error must pass through the
    // registry to the asker.
    ADD_FAILURE() << "no error";
  } catch (const quarn::details::hresult_error& e) {
    EXPECT_EQ(e.hresult(), REGDB_E_CLASSNOTREG);
  }
  registry->unregister_service(h);

  // The activator knows the class but has no package providing it: the built-in client.
  h = register_http_client_factory(*registry, [](REFCLSID clsid, IUnknown*, REFIID iid, void** out) {
    EXPECT_EQ(clsid, CLSID_HttpClient);
    EXPECT_EQ(iid, IHttpClient::iid);
    *out = nullptr;
    return S_OK;
  });
  auto builtin = create_http_client(*registry, u"https://example.invalid/api/");
  ASSERT_TRUE(builtin);
  // make_url shows both that the built-in class was made and that it was opened with the requested
  // base.
  EXPECT_EQ(static_cast<details::HttpClient*>(builtin.get())->make_url(u"x"),
            "https://example.invalid/api/x");
  registry->unregister_service(h);

  // A package's class is used and opened with the base address.
  h = register_http_client_factory(*registry, [](REFCLSID, IUnknown* outer, REFIID iid, void** out) {
    return com::details::create_instance<package_client>(outer, iid, out);
  });
  auto packaged = create_http_client(*registry, u"https://example.invalid/p/");
  ASSERT_TRUE(packaged);
  // The factory itself must have called open on the package's object, since the test never does.
  EXPECT_EQ(static_cast<package_client*>(packaged.get())->opened_with, u"https://example.invalid/p/");
  EXPECT_EQ(await(packaged->get_text(u"", {})), "package");
}
