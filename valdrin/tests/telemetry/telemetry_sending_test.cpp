// Sending usage events: the exact request for fixed events, clock and key; what a failure, an
// empty queue and an incomplete setup do; the local endpoint switch; the send loop; the bounded
// final flush at closing; one post to a loopback HTTPS server.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/base/os_version.hpp"
#include "platform/base/utf.hpp"
#include "quarn/auto_cancel_timer.hpp"
#include "valdrin/class_table.hpp"
#include "valdrin/host/activator_part.hpp"
#include "valdrin/module.hpp"
#include "valdrin/telemetry/batch.hpp"
#include "valdrin/telemetry/lifetime.hpp"
#include "valdrin/tests/telemetry/user_values.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/components/component_registry.hpp"
#include "vintrop/components/offered_class.hpp"
#include "vintrop/services/async_site.hpp"
#include "vintrop/sites/settings/nsm_site.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/net/http_client_service.hpp"
#include "vorn/core/net/http_options.hpp"
#include "vorn/core/net/tests/net_test_support.hpp"
#include "vorn/core/net/tests/test_server.hpp"

namespace {

using quarn::details::cancellation_source;
using quarn::details::future;
using vorn::com::details::com_ptr;
using vorn::com::details::make_value;

// The signature expected in the exact-request test was computed with this key; changing one means
// recomputing the other.
constexpr char test_key[] = "tessaline-test-key";

// How the fake client ends a post: normally, with a Win32 error, or with operation_cancelled after
// waiting for the caller's cancel.
enum class answer { accept, fail, hang_until_cancelled };

struct posted_request {
  std::u16string base, path;
  std::string body, content_type;
  std::vector<vorn::http_header> headers;
  // Set later by respond(), once the caller's cancel has reached a hanging post.
  bool cancelled = false;
};

// Records every request and answers as told; a hanging request ends only when cancelled, on
// another thread, as the real client's does.
class fake_client : public vorn::com::details::object<fake_client, vorn::IHttpClient> {
 public:
  // The address is kept and copied into each request posted afterwards, so a test can see which
  // server a request was meant for.
  bool open(const std::u16string& base) override {
    std::lock_guard guard(lock);
    base_ = base;
    return true;
  }
  future<nlohmann::json> get_json(std::u16string, cancellation_source) override { co_return {}; }
  future<std::string> get_text(std::u16string, cancellation_source) override { co_return {}; }
  future<bool> download_file(std::u16string, std::u16string, cancellation_source) override {
    co_return false;
  }
  // Records the request before the answer begins, so failed and hanging posts are counted too.
  // This is a plain function, not a coroutine: the record exists by the time it returns the
  // future.
  future<> post(std::u16string path, std::string body, std::string content_type,
                std::vector<vorn::http_header> headers, cancellation_source cancel) override {
    std::size_t index = 0;
    {
      std::lock_guard guard(lock);
      requests.push_back(
          {base_, std::move(path), std::move(body), std::move(content_type), std::move(headers)});
      // An index rather than a reference, because later posts may make the vector move its
      // elements.
      index = requests.size() - 1;
    }
    return respond(com_ptr<fake_client>(this), index, std::move(cancel));
  }

  // Returns a copy made under the lock, since the send loop may post from another thread while the
  // test looks.
  std::vector<posted_request> taken() {
    std::lock_guard guard(lock);
    return requests;
  }

  // Read without the lock, so a test sets it before the first send.
  answer mode = answer::accept;
  std::mutex lock;
  std::vector<posted_request> requests;

 private:
  // Static with `self` by value: the coroutine keeps that reference in its frame, so the client
  // stays alive across the wait even if the test lets go of it. In accept mode it runs straight to
  // its end and the future completes.
  static future<> respond(com_ptr<fake_client> self, std::size_t index, cancellation_source cancel) {
    if (self->mode == answer::fail) quarn::details::throw_win32_error(ERROR_INTERNET_CANNOT_CONNECT);
    if (self->mode == answer::hang_until_cancelled) {
      try {
        quarn::details::cancellation_token token(cancel);
        quarn::details::auto_cancel_timer timer(token);
        // Expected to end by the token. Should the time run out first, the throw below still ends
        // the post as cancelled, but the record's flag stays false, which the closing test would
        // notice.
        co_await timer.wait(3'000'000'000);
      } catch (const quarn::details::operation_cancelled&) {
        std::lock_guard guard(self->lock);
        self->requests[index].cancelled = true;
      }
      throw quarn::details::operation_cancelled();
    }
  }

  std::u16string base_;
};

// A service registry whose HTTP client factory hands out one client.
struct client_registry {
  // The factory works on untyped pointers: `request` is the base address text and `out` the
  // com_ptr to fill. The lambda holds its own reference to the client, and each call reopens that
  // same client with the address asked for, so all requests land in one list.
  client_registry() {
    services->register_service(
        vorn::http_client_factory_service,
        [client = client](void* request, void* out) {
          client->open(*static_cast<const std::u16string*>(request));
          *static_cast<com_ptr<vorn::IHttpClient>*>(out) = com_ptr<vorn::IHttpClient>(client.get());
          return false;
        },
        true);
  }
  com_ptr<fake_client> client{make_value<fake_client>()};
  com_ptr<vorn::services::IServices> services{make_value<vorn::services::ServicesImpl>()};
};

// Constant, like the bias below, so that the body and therefore its signature come out the same in
// every run.
std::int64_t fixed_clock() noexcept { return 1'000'000; }
std::int32_t fixed_bias() noexcept { return -60; }

// Fills in what an enabled processor needs; tests then change or clear single fields before they
// build the processor from it.
valdrin::telemetry_setup complete_setup(vorn::services::IServices* services) {
  valdrin::telemetry_setup setup;
  setup.base_address = u"https://telemetry.example";
  setup.key = test_key;
  setup.client_id = "{0A1B2C3D-0000-4000-8000-00000000E2E0}";
  setup.instance_id = "{11111111-2222-4333-8444-555555555555}";
  setup.services = services;
  setup.clock = &fixed_clock;
  setup.bias = &fixed_bias;
  return setup;
}

// Blocks the calling thread until the future is done; get() then hands out the result or throws
// the error the work ended with.
template <class T>
T await(future<T> f) {
  quarn::details::wait_for_future(f);
  return f.get();
}

// Waits (without a time assertion) until `done` holds; false after a minute.
template <class F>
bool eventually(F done) {
  // 6000 tries 10 ms apart make up the minute. A slow machine only takes longer, and the wait ends
  // as soon as the condition holds.
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Both events are queued before the one send, so a single request carries them in the order they
// were added. Each event's tm is its age, the clock less its own time: 1,000,000 - 400,000 =
// 600,000 and 1,000,000 - 900,000 = 100,000.
TEST(TelemetrySending, TheRequestCarriesTheExactBatchAndItsSignature) {
  client_registry registry;
  auto processor = make_value<valdrin::telemetry_processor>(complete_setup(registry.services.get()));
  processor->AddHit("sesstart", "", 3, 0, 400'000);
  processor->AddHit("sesstop", "", 3, 0, 900'000);
  EXPECT_TRUE(await(processor->send()));

  const auto requests = registry.client->taken();
  // An ASSERT, because the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].base, u"https://telemetry.example");
  EXPECT_EQ(requests[0].path, u"/telemetry/hit/vuvurizo");
  EXPECT_EQ(requests[0].content_type, "application/json");
  // Compared as text, not as parsed JSON: the signature covers the bytes, so another field order
  // or one more space would change the header too.
  EXPECT_EQ(requests[0].body,
            R"({"cid":"{0A1B2C3D-0000-4000-8000-00000000E2E0}","i":"{11111111-2222-4333-8444-555555555555}",)"
            R"("tz":-60,"tm":1000000,"events":[{"cat":"sesstart","s1":"","l1":3,"l2":0,"tm":600000},)"
            R"({"cat":"sesstop","s1":"","l1":3,"l2":0,"tm":100000}]})");
  // The same as `openssl dgst -sha1 -hmac tessaline-test-key` over the body.
  const std::vector<vorn::http_header> hmac{{u"hmac", u"f17201924d955f6c1843fbe250f666469dfe1738"}};
  // Compares the whole list, so an additional header fails the test as well.
  EXPECT_EQ(requests[0].headers, hmac);
  // Sent events are gone; the processor goes on.
  EXPECT_TRUE(processor->queued().empty());
  EXPECT_TRUE(processor->enabled());
}

// Each row builds a new processor, sends once and checks three things: the result, how many
// requests reached the client, and whether the processor is still enabled. No request with a true
// result is the empty queue; no request with a false one means the send never got as far as a
// client.
TEST(TelemetrySending, OutcomesOfOneSend) {
  struct row {
    const char* what;
    bool complete_setup;
    bool factory;
    answer mode;
    bool queue_event;
    bool result;
    std::size_t requests;
    bool enabled_after;
  };
  const row rows[] = {
      {"nothing queued: no request", true, true, answer::accept, false, true, 0, true},
      {"accepted", true, true, answer::accept, true, true, 1, true},
      {"refused by the server", true, true, answer::fail, true, false, 1, false},
      {"no HTTP client", true, false, answer::accept, true, false, 0, false},
      {"no address or key: never enabled", false, true, answer::accept, true, false, 0, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    client_registry registry;
    registry.client->mode = r.mode;
    // Has no HTTP client factory, so a processor given this registry finds nothing to post with.
    com_ptr<vorn::services::IServices> empty_services{make_value<vorn::services::ServicesImpl>()};
    auto setup = complete_setup(r.factory ? registry.services.get() : empty_services.get());
    // Clearing the key alone is enough to make the setup incomplete; the address stays.
    if (!r.complete_setup) setup.key.clear();
    auto processor = make_value<valdrin::telemetry_processor>(std::move(setup));
    if (r.queue_event) processor->AddHit("sesstart", "", 1, 0, 0);
    EXPECT_EQ(await(processor->send()), r.result);
    EXPECT_EQ(registry.client->taken().size(), r.requests);
    EXPECT_EQ(processor->enabled(), r.enabled_after);
    // Taken events are never sent again; a disabled processor drops new ones.
    processor->AddHit("sesstop", "", 1, 0, 0);
    // One event in the enabled rows is the new one, so the sent one was not put back. Zero in the
    // others shows that a failed send does not return its event to the queue either.
    EXPECT_EQ(processor->queued().size(), r.enabled_after ? 1u : 0u);
  }
}

// HKEY_CURRENT_USER of this process lives in a folder of the test's own.
class LocalEndpoint : public ::testing::Test {
 protected:
  LocalEndpoint() {
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/tess-telemetry-XXXXXX";
    if (mkdtemp(folder)) config_ = folder;
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  ~LocalEndpoint() override {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(config_, ec);
  }
  // Sends one event through a new processor and returns the address it went to. Everything is
  // built anew in each call, so a registry value changed between two calls takes effect. If
  // nothing was posted the result is empty, which matches neither address the test expects.
  std::u16string base_after_send(const std::u16string& settings_key) {
    client_registry registry;
    auto setup = complete_setup(registry.services.get());
    setup.settings_key = settings_key;
    auto processor = make_value<valdrin::telemetry_processor>(std::move(setup));
    processor->AddHit("sesstart", "", 1, 0, 0);
    await(processor->send());
    const auto requests = registry.client->taken();
    return requests.empty() ? u"" : requests[0].base;
  }

  std::string config_;
};

TEST_F(LocalEndpoint, ADwordLocalOverrideOfAnyNumberSendsToTheLocalMachine) {
  const std::u16string key = u"Software\\Tessaline Telemetry Test\\Settings";
  EXPECT_EQ(base_after_send(key), u"https://telemetry.example");  // no key at all
  // The right name but a text value: the type is checked, so the address stays.
  ASSERT_TRUE(valdrin_test::set_user_text(key, u"LocalOverride", u"1"));
  EXPECT_EQ(base_after_send(key), u"https://telemetry.example");
  // Replaces the text value of the same name. Even 0 switches the address, so the presence of a
  // DWORD counts and not its number.
  ASSERT_TRUE(valdrin_test::set_user_dword(key, u"LocalOverride", 0));
  EXPECT_EQ(base_after_send(key), u"https://localhost:5001");
  // The DWORD is still stored here; without a settings key in the setup it has no effect.
  EXPECT_EQ(base_after_send(u""), u"https://telemetry.example");
}

TEST(TelemetrySending, TheLoopSendsEachIntervalAndEndsWhenTheHostCloses) {
  client_registry registry;
  auto setup = complete_setup(registry.services.get());
  setup.interval = 10'000;  // 1 ms
  auto processor = make_value<valdrin::telemetry_processor>(std::move(setup));
  cancellation_source host;
  auto loop = valdrin::telemetry_send_loop(com_ptr<valdrin::telemetry_processor>(processor.get()), host);
  processor->AddHit("sesstart", "", 1, 0, 0);
  // The second event is added only after the first has gone out. Queued together, both could
  // travel in one request and the count would never reach 2.
  ASSERT_TRUE(eventually([&] { return registry.client->taken().size() == 1; }));
  processor->AddHit("sesstop", "", 1, 0, 0);
  ASSERT_TRUE(eventually([&] { return registry.client->taken().size() == 2; }));
  host.cancel();
  quarn::details::wait_for_future(loop);
  // Closing the host is a normal end of the loop: the cancellation does not come out of its
  // future, and the processor stays enabled.
  EXPECT_NO_THROW(loop.get());
  EXPECT_TRUE(processor->enabled());
}

TEST(TelemetrySending, TheLoopEndsAfterAFailedSend) {
  client_registry registry;
  registry.client->mode = answer::fail;
  auto setup = complete_setup(registry.services.get());
  setup.interval = 10'000;
  auto processor = make_value<valdrin::telemetry_processor>(std::move(setup));
  // Queued before the loop starts, so its first send with an event in the queue fails; an empty
  // queue would make no request and so could not fail.
  processor->AddHit("sesstart", "", 1, 0, 0);
  cancellation_source host;
  auto loop = valdrin::telemetry_send_loop(com_ptr<valdrin::telemetry_processor>(processor.get()), host);
  quarn::details::wait_for_future(loop);  // without a cancel
  // Exactly one request: the loop does not try again after the failure.
  EXPECT_EQ(registry.client->taken().size(), 1u);
  EXPECT_FALSE(processor->enabled());
}

// The async site of a closing main window: keeps what it is handed.
class stand_in_site : public vorn::com::details::object<stand_in_site, IAsyncSite> {
 public:
  vorn::async_site* async_scope() override { return nullptr; }
  // Takes over the future, so the work can be awaited after start_telemetry_flush() has returned.
  void track(future<> work) override { pending.push_back(std::move(work)); }
  PTP_POOL* private_thread_pool() override { return nullptr; }
  std::vector<future<>> pending;
};

// The client hangs until it is cancelled and the test itself never cancels, so the wait below can
// only finish if the flush limits its own time.
TEST(TelemetryClosing, TheFinalFlushToAServerThatNeverAnswersIsCancelledAndEnds) {
  client_registry registry;
  registry.client->mode = answer::hang_until_cancelled;
  auto processor = make_value<valdrin::telemetry_processor>(complete_setup(registry.services.get()));
  processor->AddHit("appstop", "", 0, 0, 0);
  auto site = make_value<stand_in_site>();
  valdrin::start_telemetry_flush(processor.get(), site.get());
  auto& pending = site->pending;
  ASSERT_EQ(pending.size(), 1u);
  quarn::details::wait_for_future(pending[0]);  // the flush's own bound ends it
  // The post ends with operation_cancelled, but the flush keeps that to itself, so whoever waits
  // for the site's work sees a normal end.
  EXPECT_NO_THROW(pending[0].get());
  const auto requests = registry.client->taken();
  ASSERT_EQ(requests.size(), 1u);
  // True only when the cancel reached the client's wait, which tells it apart from a wait that
  // simply ran out.
  EXPECT_TRUE(requests[0].cancelled);
  // A cancelled post counts as a failed send, and that disables the processor.
  EXPECT_FALSE(processor->enabled());
}

TEST(TelemetryClosing, OnlyOwnProcessorsAreFlushedAndTheEndOfAProcessorSendsNothing) {
  client_registry registry;
  auto site = make_value<stand_in_site>();
  // Implements the interface but is not a telemetry_processor, so the flush has to leave it alone
  // and hand nothing to the site.
  struct foreign : vorn::com::details::object<foreign, valdrin::ITelemetryProcessor> {
    void AddHit(std::string_view, std::string_view, std::int64_t, std::int64_t, std::int64_t) override {}
  };
  auto other = make_value<foreign>();
  valdrin::start_telemetry_flush(other.get(), site.get());
  EXPECT_TRUE(site->pending.empty());

  auto processor = make_value<valdrin::telemetry_processor>(complete_setup(registry.services.get()));
  processor->AddHit("appstop", "", 0, 0, 0);
  valdrin::start_telemetry_flush(processor.get(), nullptr);  // no site: no flush
  // Drops the test's reference with the event still queued. The registry and its client live on,
  // so a post made while the processor ends would show in the list.
  processor = nullptr;
  EXPECT_TRUE(registry.client->taken().empty());
}

TEST(TelemetrySending, OnePostReachesALoopbackHttpsServer) {
  vorn::net::testing::https_server server;
  std::mutex lock;
  std::string body, hmac, type;
  // The handler runs on a thread of the server, hence the lock around the three strings here and
  // around the checks at the end.
  server.server().Post("/telemetry/hit/vuvurizo", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard guard(lock);
    body = req.body;
    hmac = req.get_header_value("hmac");
    type = req.get_header_value("Content-Type");
    res.status = 204;
  });
  server.start();
  vorn::net::http_options options;
  // The client has to accept the test server's certificate. The options are set through a free
  // function and not on one client, so they are put back after the send.
  options.ca_file = server.ca_file();
  vorn::net::set_http_options(options);

  com_ptr<vorn::services::IServices> services{make_value<vorn::services::ServicesImpl>()};
  // The shell's factory over a registry without packages: the built-in client is used.
  vintrop::component_registry registry(std::filesystem::temp_directory_path());
  auto activator = vintrop::make_activator(registry);
  // The lambda refers to `activator`, which is declared earlier and so is destroyed after
  // `factory`; keep that order.
  auto factory = vorn::register_http_client_factory(
      *services, [&activator](REFCLSID clsid, IUnknown* outer, REFIID riid, void** object) {
        return vintrop::create_offered_class(*activator, clsid, outer, riid, object);
      });
  auto setup = complete_setup(services.get());
  std::string base = server.base();
  // The request path begins with a slash of its own.
  base.pop_back();  // no trailing slash
  setup.base_address = tess::utf8_to_utf16(base);
  auto processor = make_value<valdrin::telemetry_processor>(std::move(setup));
  processor->AddHit("sesstart", "", 1, 0, 0);
  EXPECT_TRUE(await(processor->send()));
  vorn::net::set_http_options({});

  std::lock_guard guard(lock);
  EXPECT_EQ(type, "application/json");
  // These 8 characters are the start of the object up to the client id's opening quote; the full
  // text is compared in the exact-request test.
  EXPECT_EQ(body.substr(0, 8), R"({"cid":")");
  // Signs the body as the server received it, so a byte changed on the way would make the two
  // differ.
  EXPECT_EQ(hmac, valdrin::telemetry_signature(test_key, body));
}

// Each row puts a stored text into a record and asks for its id. Valid ids stay as they were
// written, lower case included; others are replaced. The last row has the full 38 characters and
// fails on a single non-hex letter.
TEST(TelemetrySetup, ClientIdsAreKeptOnlyWhenTheyAreBracedGuids) {
  const std::pair<std::u16string, bool> rows[] = {
      {u"{0A1B2C3D-0000-4000-8000-00000000E2E0}", true},
      {u"{0a1b2c3d-0000-4000-8000-00000000e2e0}", true},
      {u"", false},
      {u"{0A1B2C3D-0000-4000-8000-00000000E2\",\"x}", false},
      {u"{0A1B2C3D-0000-4000-8000-00000000E2E\u00e9}", false},
  };
  for (const auto& [stored, kept] : rows) {
    valdrin::telemetry_record record{stored};
    const std::string id = valdrin::telemetry_client_id(record);
    // Holds for each row: whatever was stored, the record ends up with a valid id, and the
    // returned text is that same id.
    EXPECT_TRUE(valdrin::is_client_id(record.clientId));
    EXPECT_EQ(tess::utf8_to_utf16(id), record.clientId);
    EXPECT_EQ(record.clientId == stored, kept);
  }
  // A new id for every processor, and again the next time.
  EXPECT_NE(valdrin::new_guid_text(), valdrin::new_guid_text());
  valdrin::telemetry_record record;
  // The empty record gets a new id, which is stored in it; the second call finds it there and
  // returns it unchanged.
  const std::string first = valdrin::telemetry_client_id(record);
  EXPECT_EQ(valdrin::telemetry_client_id(record), first);
}

// A carriage return before the line end is dropped with it. Blanks and tabs make the key empty,
// and so does excess length: 64 characters pass, while 65 give no key at all and not a shortened
// one.
TEST(TelemetrySetup, TheKeyIsTheFirstLineOfItsFileWhenItIsPlainText) {
  vorn::net::testing::temp_folder folder;
  const std::pair<std::string, std::string> rows[] = {
      {"tessaline-test-key\n", "tessaline-test-key"},
      {"tessaline-test-key\r\nsecond line\n", "tessaline-test-key"},
      {"tessaline-test-key", "tessaline-test-key"},
      {"", ""},
      {"\n", ""},
      {"two words\n", ""},
      {"tab\tkey\n", ""},
      {std::string(64, 'k'), std::string(64, 'k')},
      {std::string(65, 'k'), ""},
  };
  for (const auto& [content, key] : rows) {
    const auto file = folder.path / "key";
    // Binary mode keeps the line ends as written in the row. The temporary stream closes at the
    // end of the statement, so the content is on file before it is read; each row overwrites the
    // last.
    std::ofstream(file, std::ios::binary) << content;
    EXPECT_EQ(valdrin::read_telemetry_key(file), key) << content;
  }
  EXPECT_EQ(valdrin::read_telemetry_key(folder.path / "missing"), "");
  EXPECT_EQ(valdrin::read_telemetry_key({}), "");
}

// A host with the settings record's "Telemetry" component.
class settings_host
    : public vorn::com::details::object<settings_host, valdrinhost::activator_part<settings_host>,
                                        vorn::nsm::INsmSite> {
 public:
  void register_component(std::string_view, com_ptr<vorn::nsm::IComponent>) override {}
  void reserved() override {}
  // Knows a single path; null for others.
  com_ptr<vorn::nsm::IComponent> find_component(std::string_view path) override {
    return path == "Telemetry" ? component : nullptr;
  }
  void save_root(vorn::nsm::details::writer_context&) override {}
  bool load_root(vorn::nsm::details::reader_context&) override { return true; }
  std::vector<com_ptr<vorn::nsm::IComponent>> enumerate_components(std::string_view, bool) override {
    return {};
  }

  // Refers to the field inside the component's record, so a test can set the stored id beforehand
  // and see afterwards what was written back.
  std::u16string& client_id() {
    return vorn::nsm::details::record_of<valdrin::telemetry_record>(*component).clientId;
  }

  com_ptr<vorn::services::IServices> services{make_value<vorn::services::ServicesImpl>()};
  com_ptr<vorn::nsm::IComponent> component{valdrin::make_telemetry_component()};
};

TEST(TelemetrySetup, TheStoredClientIdIsUsedAndAMissingOneIsMadeAndStored) {
  vorn::net::testing::temp_folder folder;
  const auto key_file = folder.path / "key";
  std::ofstream(key_file) << test_key << "\n";
  const std::u16string stored = u"{0A1B2C3D-0000-4000-8000-00000000E2E0}";
  // `complete` says whether the setup can send. In the incomplete rows the stored id must stay as
  // it was: no id is made for a processor that cannot send.
  struct row {
    const char* what;
    std::u16string address;
    bool key;
    tess::os_version os;
    std::u16string in_settings;
    bool complete;
    bool client_id_made;  // a new id in the settings and the setup
  };
  const row rows[] = {
      {"stored id reused", u"https://telemetry.example", true, {10, 0, 19045}, stored, true, false},
      {"no id yet", u"https://telemetry.example", true, {10, 0, 19045}, u"", true, true},
      {"edited id replaced", u"https://telemetry.example", true, {10, 0, 19045}, u"{\"x\"}", true, true},
      {"older system", u"https://telemetry.example", true, {6, 1, 7601}, u"", false, false},
      {"no key", u"https://telemetry.example", false, {10, 0, 19045}, u"", false, false},
      {"no address", u"", true, {10, 0, 19045}, u"", false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto host = make_value<settings_host>();
    host->client_id() = r.in_settings;
    valdrin::set_host(host.get());
    const tess::scoped_os_version os(r.os);
    // No file named "none" exists in the folder, so the key comes back empty.
    const auto setup = valdrin::telemetry_setup_of_host(r.address, r.key ? key_file : folder.path / "none");
    // The host is global while `host` ends with this pass of the loop, so it is taken back first.
    valdrin::set_host(nullptr);
    EXPECT_EQ(setup.complete(), r.complete);
    if (r.client_id_made) {
      EXPECT_NE(host->client_id(), r.in_settings);
      EXPECT_TRUE(valdrin::is_client_id(host->client_id()));
      EXPECT_EQ(tess::utf8_to_utf16(setup.client_id), host->client_id());
    } else {
      EXPECT_EQ(host->client_id(), r.in_settings);
      if (r.complete) {
        EXPECT_EQ(tess::utf8_to_utf16(setup.client_id), r.in_settings);
      }
    }
    if (r.complete) {
      EXPECT_EQ(setup.key, test_key);
    }
  }
  // A new instance id for every processor.
  auto host = make_value<settings_host>();
  valdrin::set_host(host.get());
  const auto first = valdrin::telemetry_setup_of_host(u"https://telemetry.example", key_file);
  const auto second = valdrin::telemetry_setup_of_host(u"https://telemetry.example", key_file);
  valdrin::set_host(nullptr);
  EXPECT_EQ(first.client_id, second.client_id);
  EXPECT_NE(first.instance_id, second.instance_id);
  EXPECT_TRUE(valdrin::is_client_id(tess::utf8_to_utf16(first.instance_id)));
}

TEST(TelemetrySetup, ABuildWithoutAnAddressMakesAProcessorThatQueuesAndSendsNothing) {
  if (!valdrin::telemetry_build_address().empty()) GTEST_SKIP() << "this build has an address";
  com_ptr<valdrin::ITelemetryProcessor> created;
  // Created by class id through the module's class table and not with make_value, so this covers
  // the setup the class table itself supplies.
  ASSERT_EQ(valdrin::get_class_object(nullptr, valdrin::telemetry_processor_clsid,
                                      valdrin::ITelemetryProcessor::iid, nullptr, created.put_void()),
            S_OK);
  // The interface has no way to look at the queue or to send, so the test needs the concrete
  // class.
  auto* processor = dynamic_cast<valdrin::telemetry_processor*>(created.get());
  ASSERT_NE(processor, nullptr);
  processor->AddHit("sesstart", "", 1, 0, 0);
  // The processor is not enabled, so the event was dropped on arrival.
  EXPECT_TRUE(processor->queued().empty());
  EXPECT_FALSE(await(processor->send()));
}

}  // namespace
