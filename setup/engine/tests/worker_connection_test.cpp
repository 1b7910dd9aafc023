// The worker connection: the message encodings and their length checks, the framing on a
// socket, the endpoints of both sides (calls, answers, refusals, broken connections) and the
// UI side's server with its peer check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/unique_fd.hpp"
#include "quarn/error.hpp"
#include "setup/engine/pipe_transport.hpp"
#include "setup/engine/rpc_endpoint.hpp"
#include "setup/engine/rpc_message.hpp"
#include "setup/engine/tests/hresult_of.hpp"
#include "setup/engine/tests/run_as_user.hpp"
#include "setup/engine/ui_proxy.hpp"
#include "setup/engine/ui_server.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawn, so the spawned host
// gets this process's environment.
extern char** environ;
namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

namespace {

// A stream socket pair carries both directions, so each handle needs only one descriptor, which it
// then owns. Close-on-exec keeps both ends out of spawned children; a child holding a copy would
// keep the other side from seeing the close.
std::pair<setup::pipe_handle, setup::pipe_handle> connected_pair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {setup::pipe_handle(fds[0]), setup::pipe_handle(fds[1])};
}

// The number of descriptors this process has open.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Writes raw bytes on the descriptor of a pipe end.
void write_raw(const setup::pipe_handle& pipe, const bytes& data) {
  ASSERT_EQ(::send(pipe.fd(), data.data(), data.size(), MSG_NOSIGNAL), ssize_t(data.size()));
}

// A UI that records each call as one line and answers from its settings.
class recording_ui : public setup::setup_ui {
 public:
  void set_progress_range(int range) override { record("range " + std::to_string(range)); }
  bool set_progress(int position) override {
    record("progress " + std::to_string(position));
    return keep_going;
  }
  // The "(direct)" lines are in no expected list. One of them in a result means that the
  // dispatcher called this method instead of the action status or the package's own answer.
  void set_status(std::u16string_view) override { record("status (direct)"); }
  void allow_cancel(bool allow) override { record(std::string("cancel ") + (allow ? "1" : "0")); }
  void set_action_status(std::u16string_view text) override {
    // Narrows each UTF-16 unit to one char, which keeps the text only while it is ASCII, as in
    // these tests.
    record("status " + std::string(text.begin(), text.end()));
  }
  HWND owner_window() override {
    record("owner");
    // The value needs more than 32 bits, so a handle cut to 32 bits on the way would come back as
    // 0x34567890 and fail the comparison.
    return reinterpret_cast<HWND>(std::uintptr_t(0x1234567890ull));
  }
  setup::feature_state_list get_feature_selection() override {
    record("features (direct)");
    return {};
  }
  bool add_file_in_use(std::u16string_view path) override {
    record("in use " + std::string(path.begin(), path.end()));
    return true;
  }
  bool resolve_files_in_use() override {
    record("resolve");
    // S_OK is zero and skips this line. A set fail_with hides throw_other, so a test must reset
    // the first before it uses the second.
    if (fail_with) quarn::details::throw_hresult(fail_with);
    if (throw_other) throw std::runtime_error("not an HRESULT");
    return true;
  }
  void restart_applications() override { record("restart"); }
  quarn::details::future<setup::string_pair_list> get_properties() override {
    // The properties have to come from answers.properties; a dispatcher that asked the UI for them
    // would run into this error.
    quarn::details::throw_hresult(E_NOTIMPL);
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::atomic<bool> keep_going{true};
  // Unlike keep_going these two are plain fields: change them only while no call is being served.
  HRESULT fail_with = S_OK;
  bool throw_other = false;

 private:
  void record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The answers keep a bare pointer to the UI, so it must outlive every endpoint that uses them. The
// second property has an empty value to cover a string of count zero.
setup::ui_answers answers_for(recording_ui& ui) {
  setup::ui_answers answers;
  answers.ui = &ui;
  answers.properties = [] { return setup::string_pair_list{{u"INSTALLDIR", u"/opt/Product/"}, {u"X", u""}}; };
  answers.feature_selection = [] {
    setup::feature_state f;
    // Marks the first and the last of the 16 id bytes, so a shifted or reversed id shows up.
    f.id[0] = 0xAB;
    f.id[15] = 0xCD;
    f.state = 1;
    return setup::feature_state_list{f};
  };
  return answers;
}

}  // namespace

TEST(RpcMessage, EncodingsAreLittleEndianWithCountedStrings) {
  struct row {
    const char* what;
    bytes encoded;
    bytes expected;
  };
  setup::feature_state f;
  f.id[0] = 1;
  f.state = 1;
  // A string is a 32-bit count of UTF-16 units followed by the units without a terminator: "Aé"
  // gives count 2, then 41 00 E9 00. A list starts with a 32-bit count as well. A feature takes 20
  // bytes, 16 for the id, one for the state and three zeros, so one feature encodes to 4 + 20 = 24
  // bytes.
  const row rows[] = {
      {"int -1", setup::payload_writer().put_int(-1).take(), {0xFF, 0xFF, 0xFF, 0xFF}},
      {"int 3", setup::payload_writer().put_int(3).take(), {3, 0, 0, 0}},
      {"bool true", setup::payload_writer().put_bool(true).take(), {1}},
      {"window", setup::payload_writer().put_window(0x0102030405060708ull).take(), {8, 7, 6, 5, 4, 3, 2, 1}},
      {"string", setup::payload_writer().put_string(u"A\u00e9").take(), {2, 0, 0, 0, 'A', 0, 0xE9, 0}},
      {"empty pairs", setup::payload_writer().put_pairs({}).take(), {0, 0, 0, 0}},
      {"features", setup::payload_writer().put_features({f}).take(), {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                                                      0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const row& r : rows) EXPECT_EQ(r.encoded, r.expected) << r.what;

  const auto header = setup::encode_header({0x80000005, 0xaef3ef0c, 3});
  EXPECT_EQ(bytes(header.begin(), header.end()), (bytes{5, 0, 0, 0x80, 0x0c, 0xef, 0xf3, 0xae, 3, 0, 0, 0}));
  // header[3] is 0x80, the top byte of word0. Shifted back it gives 0x80000000, whose two top bits
  // are 10, the mark of a reply; the other 30 bits hold the sequence number.
  EXPECT_EQ(setup::kind_of(header[3] << 24), setup::rpc_kind::reply);
}

TEST(RpcMessage, DecodersRefuseValuesLongerThanThePayload) {
  struct row {
    const char* what;
    bytes payload;
    std::function<void(setup::payload_reader&)> read;
  };
  // Counts arrive from the other process, so a size check must not wrap. 0xFFFFFFFF units of two
  // bytes come to 0xFFFFFFFE in 32-bit arithmetic, and a count of 0x7FFFFFFF pairs must fail on
  // the four bytes that follow it. In the last row the key is empty and only two of the four bytes
  // of the value's count are there.
  const row rows[] = {
      {"int of 3 bytes", {1, 2, 3}, [](auto& in) { in.get_int(); }},
      {"bool of nothing", {}, [](auto& in) { in.get_bool(); }},
      {"window of 7 bytes", bytes(7), [](auto& in) { in.get_window(); }},
      {"string longer than its units", {3, 0, 0, 0, 'a', 0, 'b', 0}, [](auto& in) { in.get_string(); }},
      {"string count near 4 G", {0xFF, 0xFF, 0xFF, 0xFF}, [](auto& in) { in.get_string(); }},
      {"feature count above the records", {2, 0, 0, 0, 0, 0}, [](auto& in) { in.get_features(); }},
      {"pair count near 4 G", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, [](auto& in) { in.get_pairs(); }},
      {"pair without its value", {1, 0, 0, 0, 0, 0, 0, 0, 1, 0}, [](auto& in) { in.get_pairs(); }},
  };
  for (const row& r : rows) {
    setup::payload_reader in(r.payload);
    EXPECT_EQ(hresult_of([&] { r.read(in); }), E_INVALIDARG) << r.what;
  }
  // A feature record's last three bytes are not read; any nonzero byte is true.
  bytes record = {1, 0, 0, 0};
  for (int i = 0; i < 16; ++i) record.push_back(std::uint8_t(i));
  record.insert(record.end(), {7, 0xEE, 0xEE, 0xEE});
  setup::payload_reader in(record);
  const auto features = in.get_features();
  ASSERT_EQ(features.size(), 1u);
  EXPECT_EQ(features[0].id[15], 15);
  EXPECT_EQ(features[0].state, 7);
  // The record is 4 + 16 + 4 = 24 bytes. Nothing remains, so the three 0xEE bytes were skipped as
  // part of the record; otherwise a second record would start three bytes too early.
  EXPECT_EQ(in.remaining(), 0u);
}

TEST(RpcMessage, ErrorReplyCarriesItsFourBytesElseFail) {
  // The bytes 57 00 07 80 read as 0x80070057 in little-endian order. A payload of three or five
  // bytes is not cut or padded to fit but counts as a malformed error reply.
  EXPECT_EQ(setup::error_reply_hresult(bytes{0x57, 0, 7, 0x80}), E_INVALIDARG);
  EXPECT_EQ(setup::error_reply_hresult(bytes{0x57, 0, 7}), E_FAIL);
  EXPECT_EQ(setup::error_reply_hresult(bytes{0x57, 0, 7, 0x80, 0}), E_FAIL);
}

TEST(PipeTransport, MessagesOfEveryPieceCountArriveWhole) {
  auto [a, b] = connected_pair();
  // In pieces of 65536 bytes these sizes make none, one, two and four pieces; 200000 is 3 * 65536
  // + 3392. Size 0 is a message that consists of its header alone.
  for (const std::size_t size :
       {std::size_t(0), std::size_t(65536), std::size_t(65537), std::size_t(200000)}) {
    setup::rpc_message sent{0x00000007, 0x9269f13f, bytes(size)};
    // The pattern repeats only after 256 bytes, so a single lost or doubled byte shifts everything
    // behind it and is noticed.
    for (std::size_t i = 0; i < size; ++i) sent.payload[i] = std::uint8_t(i * 7);
    // The writer needs its own thread: a large message may not fit into the socket's buffer, and
    // the write then blocks until the other end reads. On one thread the test would hang.
    std::thread writer([&] { setup::write_message(a, sent); });
    const setup::rpc_message got = setup::read_message(b);
    writer.join();
    EXPECT_EQ(got.word0, sent.word0);
    EXPECT_EQ(got.request_id, sent.request_id);
    EXPECT_EQ(got.payload, sent.payload) << size;
  }
}

TEST(PipeTransport, ReadFailuresCarryTheirCodes) {
  {  // a header cut short by the peer's close
    auto [a, b] = connected_pair();
    // Five of the twelve header bytes. A peer that closes inside a header sent a malformed
    // message, while one that closes before the first byte is simply gone and gives
    // hr_broken_pipe.
    write_raw(a, {1, 2, 3, 4, 5});
    a.close();
    EXPECT_EQ(hresult_of([&] { (void)setup::read_message(b); }), E_INVALIDARG);
  }
  {  // a length above the cap is refused before anything is allocated
    auto [a, b] = connected_pair();
    // The last four bytes announce a payload of 0xFFFFFFFF bytes. None follow and the sending end
    // stays open, so a reader that accepted the length would wait here instead of failing.
    write_raw(a, {0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(hresult_of([&] { (void)setup::read_message(b); }), E_INVALIDARG);
  }
  {  // the cap itself is allowed; one more byte is not
    auto [a, b] = connected_pair();
    const auto over = setup::encode_header({0, 1, setup::rpc_max_payload + 1});
    write_raw(a, bytes(over.begin(), over.end()));
    EXPECT_EQ(hresult_of([&] { (void)setup::read_message(b); }), E_INVALIDARG);
  }
  {  // the peer gone, before or inside a payload: no endless empty reads
    auto [a, b] = connected_pair();
    a.close();
    EXPECT_EQ(hresult_of([&] { (void)setup::read_message(b); }), setup::hr_broken_pipe);
    auto [c, d] = connected_pair();
    // The header announces 10 bytes of payload and only two follow. Unlike a cut header this
    // counts as a lost peer.
    write_raw(c, {0, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 1, 2});
    c.close();
    EXPECT_EQ(hresult_of([&] { (void)setup::read_message(d); }), setup::hr_broken_pipe);
  }
  {  // a waiting read ends when its end is cancelled
    auto [a, b] = connected_pair();
    HRESULT hr = S_OK;
    std::thread reader([&] { hr = hresult_of([&] { (void)setup::read_message(b); }); });
    // Nothing makes sure that the reader is already waiting, so a cancel that comes before the
    // read has to end it as well. hr needs no lock because it is looked at only after the join.
    b.cancellation().cancel();
    reader.join();
    EXPECT_EQ(hr, setup::hr_operation_aborted);
  }
  {  // an empty handle
    setup::pipe_handle empty;
    EXPECT_EQ(hresult_of([&] { (void)setup::read_message(empty); }), E_FAIL);
    EXPECT_EQ(hresult_of([&] { setup::write_message(empty, {}); }), E_FAIL);
  }
}

// Gives each test its own runtime root, so the sockets of these servers stay apart from those of
// the machine and of other test runs.
class WorkerConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "tess-rpc-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string and returns a pointer into it, which is
    // why templ must be writable. root_ takes its own copy before templ goes away.
    root_ = ::mkdtemp(templ.data());
    ::setenv("TESS_SETUP_RUNTIME_ROOT", root_.c_str(), 1);
    // The folder of the current user below the root, such as root_/1000 for uid 1000, has to exist
    // before a server is made.
    fs::create_directories(root_ / std::to_string(::getuid()));
  }
  void TearDown() override {
    ::unsetenv("TESS_SETUP_RUNTIME_ROOT");
    fs::remove_all(root_);
  }

  // The UI side's endpoint on one end, the proxy on the other.
  void connect_proxy() {
    auto [ui_end, worker_end] = connected_pair();
    ui_endpoint_ = std::make_unique<setup::rpc_endpoint>(
        [this](std::uint32_t id, std::span<const std::uint8_t> payload) {
          return setup::rpc_dispatch(answers_for(ui_), id, payload);
        });
    ui_endpoint_->start(std::move(ui_end));
    proxy_ = std::make_unique<setup::ui_proxy>(std::move(worker_end));
  }

  fs::path root_;
  // Declared before the endpoint and so destroyed after it: the endpoint's handler uses this
  // object for as long as it can receive requests.
  recording_ui ui_;
  std::unique_ptr<setup::rpc_endpoint> ui_endpoint_;
  std::unique_ptr<setup::ui_proxy> proxy_;
};

// Each proxy call waits for its answer, so the recorded order is the order of the calls and the
// list can be compared without further synchronization.
TEST_F(WorkerConnection, EveryProxyCallReachesTheUserInterfaceAndReturnsItsAnswer) {
  connect_proxy();
  proxy_->set_progress_range(3);
  EXPECT_TRUE(proxy_->set_progress(-1));
  ui_.keep_going = false;
  EXPECT_FALSE(proxy_->set_progress(2));
  proxy_->set_status(u"Copying");
  proxy_->set_action_status(u"Registering");
  proxy_->allow_cancel(true);
  // Compares the whole value, although the worker has no use for another process's handle beyond
  // its being null or not.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(proxy_->owner_window()), 0x1234567890u);
  EXPECT_TRUE(proxy_->add_file_in_use(u"/opt/p/bin"));
  EXPECT_TRUE(proxy_->resolve_files_in_use());
  proxy_->restart_applications();
  const auto features = proxy_->get_feature_selection();
  ASSERT_EQ(features.size(), 1u);
  EXPECT_EQ(features[0].id[0], 0xAB);
  EXPECT_EQ(features[0].id[15], 0xCD);
  EXPECT_EQ(features[0].state, 1);
  auto properties = proxy_->get_properties();
  quarn::details::wait_for_future(properties);
  EXPECT_EQ(properties.get(), (setup::string_pair_list{{u"INSTALLDIR", u"/opt/Product/"}, {u"X", u""}}));
  // Both status texts are served as action status; the package answers features and properties.
  EXPECT_EQ(ui_.calls(), (std::vector<std::string>{"range 3", "progress -1", "progress 2", "status Copying",
                                                   "status Registering", "cancel 1", "owner",
                                                   "in use /opt/p/bin", "resolve", "restart"}));
}

TEST_F(WorkerConnection, FailuresOfTheUserInterfaceReachTheWorkerAsTheirHresult) {
  connect_proxy();
  // hr_broken_pipe is here the UI's own result, carried in an error reply. The connection itself
  // stays usable, as the next call shows.
  ui_.fail_with = setup::hr_broken_pipe;
  EXPECT_EQ(hresult_of([&] { proxy_->resolve_files_in_use(); }), setup::hr_broken_pipe);
  ui_.fail_with = S_OK;
  ui_.throw_other = true;
  // An exception without an HRESULT has no code to send, so the worker gets the general failure.
  EXPECT_EQ(hresult_of([&] { proxy_->resolve_files_in_use(); }), E_FAIL);
}

// The raw end plays the worker and checks the exact words and bytes on the wire, which a test
// through the proxy cannot see.
TEST_F(WorkerConnection, RawAnswersOfTheUserSide) {
  // The UI side answers requests by their id and drops one-way requests.
  auto [ui_end, raw] = connected_pair();
  setup::rpc_endpoint endpoint([this](std::uint32_t id, std::span<const std::uint8_t> payload) {
    return setup::rpc_dispatch(answers_for(ui_), id, payload);
  });
  endpoint.start(std::move(ui_end));
  struct row {
    const char* what;
    std::uint32_t sequence, request_id;
    bytes arguments;
    std::uint32_t word0;
    bytes payload;
  };
  // A request's word0 is its bare sequence number. The answer repeats it with the kind in the top
  // two bits: sequence 5 succeeds as 0x80000005, sequence 6 fails as 0xC0000006. The payload of a
  // failure is the HRESULT in little-endian order, so 01 40 00 80 is 0x80004001, E_NOTIMPL.
  const std::vector<row> rows = {
      {"progress range", 5, 0xaef3ef0c, bytes{3, 0, 0, 0}, 0x80000005, bytes{}},
      {"unknown id", 6, 0x12345678, bytes{}, 0xC0000006, bytes{0x01, 0x40, 0x00, 0x80}},
      {"short argument", 7, 0x9269f13f, bytes{1, 2}, 0xC0000007, bytes{0x57, 0x00, 0x07, 0x80}},
      {"properties", 8, 0x2ac1be6e, bytes{}, 0x80000008, bytes{}},
  };
  // A one-way request first: nothing answers it, so the next answer is the first row's.
  setup::write_message(raw, {0x40000009, 0xaef3ef0c, {9, 0, 0, 0}});
  for (const row& r : rows) {
    setup::write_message(raw, {r.sequence, r.request_id, r.arguments});
    const auto answer = setup::read_message(raw);
    EXPECT_EQ(answer.word0, r.word0) << r.what;
    EXPECT_EQ(answer.request_id, r.request_id) << r.what;
    // This row compares only the length, 68 bytes: the pair count, then a 4-byte count before each
    // string, with INSTALLDIR as 20 bytes, /opt/Product/ as 26, X as 2 and the last value as none.
    if (r.request_id == 0x2ac1be6e)
      EXPECT_EQ(answer.payload.size(), 4u + 4 + 20 + 4 + 26 + 4 + 2 + 4) << r.what;
    else
      EXPECT_EQ(answer.payload, r.payload) << r.what;
  }
  // The one-way request carried the value 9. Without a "range 9" here it is certain that it was
  // dropped before the UI and not merely left unanswered.
  EXPECT_EQ(ui_.calls(), (std::vector<std::string>{"range 3"}));
}

// Here the raw end plays the UI side. The worker's endpoint has no request handler, so it can only
// send requests and receive answers.
TEST_F(WorkerConnection, TheWorkerRefusesRequestsAndMatchesAnswersBySequence) {
  auto [raw, worker_end] = connected_pair();
  setup::rpc_endpoint worker;
  worker.start(std::move(worker_end));
  // Requests to the worker: an error reply with E_INVALIDARG; one-way requests: nothing.
  setup::write_message(raw, {0x40000001, 0xaef3ef0c, {}});
  setup::write_message(raw, {0x00000002, 0xaef3ef0c, {}});
  // The one-way message went out first. Had the worker answered it, that answer would be read here
  // in place of the one for sequence 2.
  auto refused = setup::read_message(raw);
  EXPECT_EQ(refused.word0, 0xC0000002u);
  EXPECT_EQ(refused.payload, (bytes{0x57, 0x00, 0x07, 0x80}));

  // Sequence numbers from 0, wrapping after 30 bits; answers matched by sequence, an answer
  // for nobody dropped, error replies carrying their HRESULT or else E_FAIL.
  auto first = worker.call(0x44984914, {});
  auto second = worker.call(0x44984914, {});
  EXPECT_EQ(setup::read_message(raw).word0, 0u);
  EXPECT_EQ(setup::read_message(raw).word0, 1u);
  setup::write_message(raw, {0x80000077, 0x44984914, {}});
  // Sequence 1 is answered before sequence 0, so matching by order of arrival would give each call
  // the other's result. Its error payload has three bytes instead of four, hence E_FAIL.
  setup::write_message(raw, {0xC0000001, 0x44984914, {1, 2, 3}});
  setup::write_message(raw, {0x80000000, 0x44984914, {9}});
  quarn::details::wait_for_future(first);
  EXPECT_EQ(first.get(), bytes{9});
  quarn::details::wait_for_future(second);
  EXPECT_EQ(hresult_of([&] { (void)second.get(); }), E_FAIL);

  // 0x40000000 is 2^30, one past the largest sequence number. Sent as it stands it would set a
  // kind bit and turn the call into a one-way request that nobody answers, so it must go out as 0.
  worker.set_next_sequence(0x40000000);
  auto wrapped = worker.call(0x44984914, {});
  EXPECT_EQ(setup::read_message(raw).word0, 0u);
  setup::write_message(raw, {0xC0000000, 0x44984914, {0x6D, 0x00, 0x07, 0x80}});
  quarn::details::wait_for_future(wrapped);
  EXPECT_EQ(hresult_of([&] { (void)wrapped.get(); }), setup::hr_broken_pipe);

  // Stopping fails what still waits.
  auto unanswered = worker.call(0x44984914, {});
  // Reading the request first makes sure that the call has been sent and is waiting when stop
  // runs.
  EXPECT_EQ(setup::read_message(raw).word0, 1u);
  worker.stop();
  quarn::details::wait_for_future(unanswered);
  EXPECT_EQ(hresult_of([&] { (void)unanswered.get(); }), quarn::details::cancelled_hresult);
}

// Covers the three moments of a loss: a call already waiting, a call made afterwards, and the
// report to the handler, which must stay a single one even though stop runs twice.
TEST_F(WorkerConnection, ALostPeerEndsWaitingAndLaterCallsAndIsReportedOnce) {
  auto [raw, worker_end] = connected_pair();
  setup::rpc_endpoint worker;
  std::mutex mutex;
  std::vector<std::pair<HRESULT, int>> reports;
  // Set before start, so a loss cannot happen before there is a handler to report it to.
  worker.set_closed_handler([&](HRESULT hr, int kind) {
    std::lock_guard lock(mutex);
    reports.emplace_back(hr, kind);
  });
  worker.start(std::move(worker_end));
  auto waiting = worker.call(0x73796caa, {});
  (void)setup::read_message(raw);
  raw.close();
  // The waiting call ends without stop.
  quarn::details::wait_for_future(waiting);
  EXPECT_EQ(hresult_of([&] { (void)waiting.get(); }), quarn::details::cancelled_hresult);
  // Nobody is left to answer this call, so it has to fail by itself; a request left in the waiting
  // list would block the next line for good.
  auto later = worker.call(0x73796caa, {});
  quarn::details::wait_for_future(later);
  EXPECT_EQ(hresult_of([&] { (void)later.get(); }), quarn::details::cancelled_hresult);
  worker.stop();
  worker.stop();
  // The futures may be done before the handler has run, so the report is awaited on its own, for
  // up to 500 rounds of 10 ms.
  for (int i = 0; i < 500; ++i) {
    std::lock_guard lock(mutex);
    if (!reports.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, setup::closed_reading);
  EXPECT_EQ(reports[0].first, setup::hr_broken_pipe);
}

TEST_F(WorkerConnection, ALateCloseHandlerRunsWithTheLatestStoredReason) {
  setup::rpc_endpoint never_started;
  never_started.stop();  // nothing to do
  auto [a, b] = connected_pair();
  setup::rpc_endpoint endpoint;
  endpoint.start(std::move(a));
  endpoint.stop();
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::pair<HRESULT, int>> report;
  endpoint.set_closed_handler([&](HRESULT hr, int kind) {
    std::lock_guard lock(mutex);
    report = {hr, kind};
    done.notify_all();
  });
  // Locked only after set_closed_handler has returned. The handler takes the same mutex, so
  // holding it during that call would deadlock if the handler ran inside it. The predicate below
  // covers a notification that came before the wait.
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return report.has_value(); });
  // Stop reports first, then its cancelled read: the latest reason is kept.
  EXPECT_EQ(report->first, setup::hr_operation_aborted);
  EXPECT_EQ(report->second, setup::closed_reading);
}

TEST_F(WorkerConnection, TheServerServesOnlyTheExpectedWorker) {
  setup::ui_server server(answers_for(ui_), ::getuid());
  const fs::path path = setup::socket_path(::getuid(), server.pipe_name());
  struct stat st;
  ASSERT_EQ(::lstat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A GUID in braces: 32 hex digits, four hyphens and two braces.
  EXPECT_EQ(server.pipe_name().size(), 38u);

  // A client that is not the expected process (here: the expected one is our parent) is
  // disconnected without an answer.
  server.expect_worker(::getppid());
  {
    // A process id of 0 in the rule leaves the server's process unchecked, so only the user has to
    // match. The connect itself succeeds; the refusal shows at the first call, when the server
    // drops the connection.
    setup::ui_proxy refused(setup::pipe_client_connect(path, {::getuid(), 0}));
    EXPECT_EQ(hresult_of([&] { refused.set_progress_range(1); }), quarn::details::cancelled_hresult);
  }
  // The refused client did not use up the server's one connection: after this change the same
  // server accepts the next client.
  server.expect_worker(::getpid());
  {  // this process is the expected one
    setup::ui_proxy proxy(setup::pipe_client_connect(path, {::getuid(), 0}));
    proxy.set_progress_range(4);
  }
  // The proxy's scope has ended, so its side of the connection is closed by now. The server still
  // reports afterwards that a worker had connected.
  server.wait();
  EXPECT_TRUE(server.connected());
  EXPECT_EQ(ui_.calls(), (std::vector<std::string>{"range 4"}));
  // One client per server: the name is gone.
  EXPECT_EQ(hresult_of([&] {
              (void)setup::pipe_client_connect(path, {::getuid(), 0});
            }),
            setup::hr_file_not_found);
}

TEST_F(WorkerConnection, TheServerRefusesAWorkerOfAnotherUser) {
  setup::ui_server server(answers_for(ui_), ::getuid() + 1);
  // The process id is the right one, so the refusal can only come from the user id, which is one
  // off.
  server.expect_worker(::getpid());
  const fs::path path = setup::socket_path(::getuid(), server.pipe_name());
  setup::ui_proxy refused(setup::pipe_client_connect(path, {::getuid(), 0}));
  EXPECT_EQ(hresult_of([&] { refused.set_progress_range(1); }), quarn::details::cancelled_hresult);
  EXPECT_FALSE(server.connected());
}

TEST_F(WorkerConnection, DestroyingAServerWithoutWorkerEndsItsWaitAndLeavesNothingBehind) {
  // Taken before the server exists, so that the same count afterwards shows that it closed
  // everything it opened.
  const std::size_t descriptors = open_descriptors();
  auto server = std::make_unique<setup::ui_server>(answers_for(ui_));
  const fs::path path = setup::socket_path(::getuid(), server->pipe_name());
  ASSERT_TRUE(fs::exists(path));
  // Destroyed on a thread of its own, so that a destructor that keeps waiting for a worker fails
  // the test instead of hanging it (the server is then left to that thread).
  std::packaged_task<void()> destroy([pending = server.release()] { delete pending; });
  // The future of a packaged_task does not block in its destructor, unlike one from std::async, so
  // the test can leave after the ten seconds even if the thread is stuck.
  auto destroyed = destroy.get_future();
  std::thread(std::move(destroy)).detach();
  ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "destroying the server waits for a worker that never comes";
  EXPECT_FALSE(fs::exists(path)) << "the server's socket outlives it";
  EXPECT_FALSE(fs::exists(path.parent_path())) << "the empty folder of the sockets stays";
  EXPECT_EQ(open_descriptors(), descriptors) << "the server left descriptors open";
}

TEST_F(WorkerConnection, TheWorkerRefusesFoldersAndServersOfOthers) {
  setup::ui_server server(answers_for(ui_), ::getuid());
  const fs::path path = setup::socket_path(::getuid(), server.pipe_name());
  // Served by another user than expected, or by another process than the parent.
  EXPECT_EQ(hresult_of([&] { (void)setup::pipe_client_connect(path, {::getuid() + 1, 0}); }), E_ACCESSDENIED);
  // The server runs in this very process, so the user matches and only the process id is wrong.
  EXPECT_EQ(hresult_of([&] {
              (void)setup::pipe_client_connect(path, {::getuid(), ::getpid() + 1});
            }),
            E_ACCESSDENIED);
  // A folder others may enter.
  ::chmod(path.parent_path().c_str(), 0755);
  // User and socket are right; mode 0755 on the folder is the only difference. The mode is put
  // back afterwards, or the next check would fail for the folder and not for the missing socket.
  EXPECT_EQ(hresult_of([&] { (void)setup::pipe_client_connect(path, {::getuid(), 0}); }), E_ACCESSDENIED);
  ::chmod(path.parent_path().c_str(), 0700);
  // No such socket: at once.
  EXPECT_EQ(hresult_of([&] {
              (void)setup::pipe_client_connect(
                  path.parent_path() / "{00000000-0000-0000-0000-000000000000}.sock", {::getuid(), 0});
            }),
            setup::hr_file_not_found);
  // Without PKEXEC_UID the worker has nobody to trust.
  ::unsetenv("PKEXEC_UID");
  EXPECT_EQ(hresult_of([&] { (void)setup::connect_to_invoking_user(server.pipe_name()); }), E_ACCESSDENIED);
}

TEST(PipeTransport, AConnectThatFailsIsReportedAsTheHresultOfItsError) {
  // A socket its own user may not write to: the connection is refused for access.
  const std::string result = run_as_user([] {
    std::string templ = (fs::temp_directory_path() / "tess-connect-XXXXXX").string();
    if (!::mkdtemp(templ.data())) return std::string("mkdtemp failed");
    const fs::path path = fs::path(templ) / "closed.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the copy stops one byte short of the array, so the path keeps its
    // terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    tess::unique_fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener.get(), 1);
    ::chmod(path.c_str(), 0);
    // mkdtemp makes its folder with mode 0700, so the folder is no reason for a refusal. On Linux,
    // connecting needs write permission on the socket file, and with mode 0 the connect fails with
    // EACCES.
    const HRESULT hr = hresult_of([&] { (void)setup::pipe_client_connect(path, {::getuid(), 0}); });
    listener.reset();
    fs::remove_all(templ);
    return std::to_string(hr);
  });
  EXPECT_EQ(result, std::to_string(E_ACCESSDENIED));
}

namespace {

// Starts `setuphost rpc-serve --record` with its stderr in `log`; returns its pid and the
// worker's end of its standard input and output.
std::pair<pid_t, setup::pipe_handle> start_rpc_serve(const std::string& log) {
  int to_child[2], from_child[2];
  // Close-on-exec keeps this process's pipe ends out of the child. With a copy of the write end of
  // its own input the child would never see that input end. The dup2 actions clear the flag on
  // descriptors 0 to 2 only.
  EXPECT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  const tess::unique_fd log_file(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_adddup2(&actions, log_file.get(), 2);
  const char* argv[] = {TESS_SETUPHOST, "rpc-serve", "--record", nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, TESS_SETUPHOST, &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Had this process kept from_child[1] open, reading the child's output would never reach its end
  // after the child dies, and the worker's calls would wait forever.
  tess::close_fd(to_child[0]);  // the child's ends
  tess::close_fd(from_child[1]);
  // Two one-way pipes, so unlike a socket end this handle gets separate descriptors for reading
  // and for writing.
  return {pid, setup::pipe_handle(from_child[0], to_child[1])};
}

}  // namespace

TEST(RpcServeHost, RecordsEachCallAndAnswersAsTheSilentInterface) {
  const std::string templ =
      (fs::temp_directory_path() / ("tess-rpc-serve-" + std::to_string(::getpid()))).string();
  auto [pid, pipe] = start_rpc_serve(templ);
  {
    // The inner scope matters: destroying the proxy closes the child's input, which lets the host
    // finish. With the proxy still alive the waitpid below could wait forever.
    setup::ui_proxy proxy(std::move(pipe));
    proxy.set_progress_range(3);
    EXPECT_TRUE(proxy.set_progress(-1));
    proxy.set_action_status(u"Copying files");
    proxy.allow_cancel(false);
    EXPECT_EQ(proxy.owner_window(), nullptr);
    EXPECT_TRUE(proxy.add_file_in_use(u"/opt/p/lib.so"));
    EXPECT_FALSE(proxy.resolve_files_in_use());
    proxy.restart_applications();
    EXPECT_TRUE(proxy.get_feature_selection().empty());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(templ);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(templ);
  // The action status is recorded as set_status because the proxy sends both status calls under
  // one request id.
  EXPECT_EQ(
      text,
      "set_progress_range 3\nset_progress -1\nset_status Copying files\nallow_cancel 0\nowner_window\n"
      "add_file_in_use /opt/p/lib.so\nresolve_files_in_use\nrestart_applications\nget_feature_selection\n");
}

TEST(RpcServeHost, TheWorkersCallsFailOnceTheUserSideIsKilled) {
  const std::string log =
      (fs::temp_directory_path() / ("tess-rpc-kill-" + std::to_string(::getpid()))).string();
  ::signal(SIGPIPE, SIG_IGN);  // a write to a pipe without reader would raise it (sockets do not)
  auto [pid, pipe] = start_rpc_serve(log);
  setup::ui_proxy proxy(std::move(pipe));
  EXPECT_TRUE(proxy.set_progress(1));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The child has been reaped by now, so its pipe ends are closed. The first call may still be the
  // one that meets the loss, while the second starts after it; both must give the same code.
  EXPECT_EQ(hresult_of([&] { proxy.set_progress(2); }), quarn::details::cancelled_hresult);
  EXPECT_EQ(hresult_of([&] { proxy.set_progress(3); }), quarn::details::cancelled_hresult);
  fs::remove(log);
}
