// The background upload: the detached uploader's PUT to a loopback HTTPS server (verified
// against a certificate authority made for the test), its retries and failures, and the
// reporter's clean-up of the jobs earlier runs left.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "brellow/report/stored_choice.hpp"
#include "brellow/upload/pending_uploads.hpp"
#include "brellow/upload/upload_job.hpp"
#include "platform/base/tests/signals_of_a_starter.hpp"
#include "test_process.hpp"
#include "vorn/core/net/tests/test_server.hpp"

namespace {

using namespace brellow::upload;
using brellow::report::product_key;
using brellow::testing::temp_folder;

// The environment of one test: the job store, the hive and the CA in fresh folders.
class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    set_upload_test_settings({"", std::chrono::milliseconds(0)});
  }
  void TearDown() override {
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    set_upload_test_settings({});
  }

  // Writes a small file under the name "{GUID}.cab", the form the clean-up test relies on. The
  // content is only text, which the first test compares with the body received. A second call with
  // the same GUID writes the same path again.
  std::filesystem::path cabinet(const std::string& guid = "{11111111-2222-3333-4444-555555555555}") {
    const auto path = uploads_.path() / (guid + ".cab");
    std::ofstream(path, std::ios::binary) << "MSCF cabinet bytes";
    return path;
  }

  // As members, the folders outlive TearDown, so the variables pointing to them are unset before
  // they are deleted.
  temp_folder state_, config_, uploads_;
};

TEST_F(UploadTest, VerifiedPutSendsTheCabinetAndEndsTransferred) {
  vorn::net::testing::https_server server;
  std::mutex m;
  std::string body, type, path;
  // The handler runs on a thread of the server, so what it records is guarded by the mutex, here
  // and in the checks below.
  server.server().Put(R"(/crash/.*)", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(m);
    body = request.body;
    type = request.get_header_value("Content-Type");
    path = request.path;
    response.status = 201;
  });
  server.start();
  set_upload_test_settings({server.ca_file().string(), std::chrono::milliseconds(0)});
  const auto file = cabinet();
  const auto job = create_job(server.base() + "crash/" + file.filename().string(), file);
  ASSERT_TRUE(job);
  // The upload runs in this process, and the state it ended in comes back as the result.
  EXPECT_EQ(run_upload(job->guid), job_state::transferred);
  std::lock_guard lock(m);
  EXPECT_EQ(body, "MSCF cabinet bytes");
  EXPECT_EQ(type, "application/vnd.ms-cab-compressed");
  EXPECT_EQ(path, "/crash/" + file.filename().string());
  EXPECT_EQ(load_job(job->guid)->attempts, 1u);
  // The job has ended: its cabinet goes.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(UploadTest, TheInheritedEnvironmentChoosesNoCertificateToTrust) {
  // A crashed program's environment reaches the uploader: its CA file must not count.
  vorn::net::testing::https_server server;
  // Counted on the server's thread and read on the test's, hence atomic.
  std::atomic<int> puts{0};
  server.server().Put(R"(/.*)", [&](const httplib::Request&, httplib::Response& response) {
    ++puts;
    response.status = 201;
  });
  server.start();
  ::setenv("TESS_CA_FILE", server.ca_file().c_str(), 1);
  const auto file = cabinet();
  const auto job = create_job(server.base() + "crash/" + file.filename().string(), file);
  ASSERT_TRUE(job);
  // Any state but transferred will do here; the point is that the variable set above did not make
  // the server's certificate acceptable.
  EXPECT_NE(run_upload(job->guid), job_state::transferred);
  ::unsetenv("TESS_CA_FILE");
  // The certificate is checked in the TLS handshake, before a request is sent, so a refused server
  // sees no PUT at all.
  EXPECT_EQ(puts.load(), 0);
}

TEST_F(UploadTest, ServerAnswersDecideBetweenRetryAndFailure) {
  vorn::net::testing::https_server server;
  std::atomic<int> puts{0};
  // Atomic so that the test can change the server's answer between two jobs without restarting it.
  std::atomic<int> answer{404};
  server.server().Put(R"(/.*)", [&](const httplib::Request&, httplib::Response& response) {
    ++puts;
    response.status = answer.load();
  });
  server.start();
  set_upload_test_settings({server.ca_file().string(), std::chrono::milliseconds(0)});
  // A 4xx is final at once.
  auto job = create_job(server.base() + "x.cab", cabinet());
  EXPECT_EQ(run_upload(job->guid), job_state::error);
  EXPECT_EQ(puts.load(), 1);
  EXPECT_EQ(load_job(job->guid)->last_error, "HTTP 404");

  // A 5xx is tried again, up to the limit.
  answer = 503;
  // Counting starts again, so the figure below belongs to the second job alone.
  puts = 0;
  // The cabinet is written anew, as the end of a job may have removed the earlier one.
  job = create_job(server.base() + "x.cab", cabinet());
  EXPECT_EQ(run_upload(job->guid), job_state::error);
  // Each attempt makes exactly one PUT, so the server's count and the job's own count both reach
  // the limit.
  EXPECT_EQ(puts.load(), static_cast<int>(max_attempts));
  EXPECT_EQ(load_job(job->guid)->attempts, max_attempts);
}

TEST_F(UploadTest, ServerWithoutTrustedCertificateGetsNothing) {
  vorn::net::testing::https_server server;
  std::atomic<int> puts{0};
  server.server().Put(R"(/.*)", [&](const httplib::Request&, httplib::Response& response) {
    ++puts;
    response.status = 200;
  });
  server.start();
  set_upload_test_settings({"", std::chrono::milliseconds(0)});
  const auto job = create_job(server.base() + "x.cab", cabinet());
  EXPECT_EQ(run_upload(job->guid), job_state::error);
  EXPECT_EQ(puts.load(), 0);
  // No HTTP answer came, yet the job must still record a reason.
  EXPECT_FALSE(load_job(job->guid)->last_error.empty());
}

// The running uploader rewrites the job file (a rename) before its PUT: a second uploader started
// meanwhile must still find the job held.
TEST_F(UploadTest, AJobIsLeftToTheUploaderThatHoldsIt) {
  vorn::net::testing::https_server server;
  std::mutex m;
  std::condition_variable changed;
  int puts = 0;
  bool release = false;
  server.server().Put(R"(/.*)", [&](const httplib::Request&, httplib::Response& response) {
    std::unique_lock lock(m);
    // Only the first PUT waits. A second one, sent by mistake, would be answered at once and show
    // up in the count instead of hanging the test.
    if (++puts == 1) {
      changed.notify_all();
      // Waiting gives up the mutex, which lets the test's thread read `puts` and later set
      // `release`.
      changed.wait(lock, [&] { return release; });
    }
    response.status = 200;
  });
  server.start();
  set_upload_test_settings({server.ca_file().string(), std::chrono::milliseconds(0)});
  const auto job = create_job(server.base() + "x.cab", cabinet());
  ASSERT_TRUE(job);
  // Creating a job does not hold it; only a running upload does.
  EXPECT_FALSE(uploader_holds(job->guid));

  std::thread first([&] { EXPECT_EQ(run_upload(job->guid), job_state::transferred); });
  {
    std::unique_lock lock(m);
    // Once the PUT has arrived, the first upload is certainly under way and cannot end before
    // `release` is set.
    changed.wait(lock, [&] { return puts == 1; });
  }
  EXPECT_TRUE(uploader_holds(job->guid));
  // The second run returns at once with the state of the running upload and sends nothing.
  EXPECT_EQ(run_upload(job->guid), job_state::transferring);
  {
    std::lock_guard lock(m);
    release = true;
    changed.notify_all();
  }
  // After the join no upload is running, so `puts` can be read without the mutex.
  first.join();
  EXPECT_EQ(puts, 1);
  EXPECT_FALSE(uploader_holds(job->guid));
}

TEST_F(UploadTest, CabinetWhoseJobCannotBeStoredIsDeletedAndNotListed) {
  auto key = product_key::open(u"Crash Reporter\\Unstorable Test");
  ASSERT_TRUE(key);
  // The job store's folder is taken by a file.
  std::ofstream(state_.path() / "tessaline") << "in the way";
  const auto file = cabinet();
  // With no job to own it, the cabinet would stay behind for good, so a failed start deletes it
  // and leaves no value in the key.
  EXPECT_FALSE(start_upload(*key, "https://127.0.0.1:1/", file, "/bin/true"));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(key->values_named_in_braces().empty());
}

TEST_F(UploadTest, JobNamesOtherThanGuidsAreRefused) {
  // The names try to climb out of the job folder, with and without a valid GUID in front, or are
  // no GUID at all. The second shows that checking only the beginning of a name is not enough.
  for (const char* name : {"../x", "{11111111-2222-3333-4444-555555555555}/../../x", "", "{abc}"}) {
    EXPECT_FALSE(load_job(name)) << name;
    EXPECT_EQ(run_upload(name), job_state::error) << name;
  }
}

// The reporter ignores SIGPIPE; the uploader it starts begins with SIGPIPE at its default.
TEST_F(UploadTest, TheUploaderBeginsWithBrokenPipesAtTheirDefault) {
  const auto script = uploads_.path() / "uploader", report = uploads_.path() / "ignored";
  // The script copies the mask of ignored signals of its own shell, which is what $$ names. It
  // writes to a ".part" file and renames it, so the loop below never finds a half-written report.
  std::ofstream(script) << "#!/bin/sh\nsed -n 's/^SigIgn:\\s*//p' /proc/$$/status > '" << report.string()
                        << ".part' && mv '" << report.string() << ".part' '" << report.string() << "'\n";
  // The temporary stream has closed the script by now; Linux refuses to execute a file that is
  // still open for writing.
  std::filesystem::permissions(script, std::filesystem::perms(0755));
  {
    const signals_of_a_starter starter;
    ASSERT_TRUE(start_uploader(script, "{11111111-2222-3333-4444-555555555555}"));
  }
  // The uploader runs on its own and is not waited for, so the test looks for its report for up to
  // 20 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(report) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string ignored;
  std::ifstream(report) >> ignored;
  // An empty text would make std::stoull throw.
  ASSERT_FALSE(ignored.empty()) << "the uploader did not run";
  // The mask is hexadecimal, with signal n at bit n - 1. SIGPIPE is 13, so its bit is 12, or
  // 0x1000.
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE is ignored";
}

TEST_F(UploadTest, CleanupForgetsFinishedAndStaleJobsAndDeletesOnlyItsOwnCabinets) {
  auto key = product_key::open(u"Crash Reporter\\Cleanup Test");
  ASSERT_TRUE(key);
  // Widens each char by itself, which is right only for ASCII text such as GUIDs and these paths.
  const auto guid_u16 = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
  const auto path_u16 = [&](const std::filesystem::path& path) { return guid_u16(path.string()); };

  struct listed {
    std::string label;
    std::filesystem::path cabinet;
    std::optional<upload_job> job;
    bool kept;          // the value stays in the key
    bool cabinet_kept;  // the cabinet stays on disk
  };
  std::vector<listed> cases;
  // Stores a job in the given state, with its cabinet and its value in the key. `age` is in
  // seconds and moves the creation time back.
  const auto add = [&](const std::string& label, job_state state, std::int64_t age, std::uint32_t attempts,
                       bool kept) {
    // Created without a cabinet because the file's name needs the GUID that create_job assigns;
    // the path is filled in and stored again below.
    auto job = create_job("https://127.0.0.1:1/x.cab", {});
    const auto file = cabinet(job->guid);
    job->local = file;
    job->state = state;
    job->created -= age;
    job->attempts = attempts;
    store_job(*job);
    key->store_text(guid_u16(job->guid), path_u16(file));
    // For these jobs the value and the cabinet share one fate, so `kept` serves for both.
    cases.push_back({label, file, job, kept, kept});
  };
  add("queued", job_state::queued, 0, 0, true);
  add("transient", job_state::transient_error, 0, 3, true);
  add("transferred", job_state::transferred, 0, 1, false);
  add("error", job_state::error, 0, 1, false);
  add("cancelled", job_state::cancelled, 0, 0, false);
  // One minute past the age limit with few attempts, so that age alone can drop the job. The next
  // case is new and has used up its attempts, so only their number can.
  add("older than 14 days", job_state::transient_error, max_age_seconds + 60, 2, false);
  add("out of attempts", job_state::transient_error, 0, max_attempts, false);

  // A value with no job whose path lies outside the upload folder, or is not "{GUID}.cab".
  temp_folder elsewhere;
  // The name has the right form, but the folder is wrong.
  const auto outside = elsewhere.path() / "{AAAAAAAA-2222-3333-4444-555555555555}.cab";
  std::ofstream(outside) << "not ours";
  key->store_text(u"{AAAAAAAA-2222-3333-4444-555555555555}", path_u16(outside));
  const auto odd_name = uploads_.path() / "notes.txt";
  std::ofstream(odd_name) << "not ours";
  key->store_text(u"{BBBBBBBB-2222-3333-4444-555555555555}", path_u16(odd_name));
  // The path starts with the upload folder's own text and then climbs above it, so comparing
  // prefixes would take it for a cabinet inside.
  const auto climbing = uploads_.path() / "sub" / ".." / ".." / outside.filename();
  key->store_text(u"{CCCCCCCC-2222-3333-4444-555555555555}", path_u16(climbing));
  // Here the value's name is wrong but its path is a proper cabinet in the upload folder, so this
  // file is deleted.
  key->store_text(u"{not a guid}", path_u16(cabinet("{DDDDDDDD-2222-3333-4444-555555555555}")));
  // The upload mode lives in the same key and must come through the clean-up unchanged.
  const std::uint32_t mode = 1;
  key->store_upload_mode(mode);

  cleanup_pending_uploads(*key, uploads_.path(), "/bin/true");

  std::vector<std::u16string> left;
  for (const auto& value : key->values_named_in_braces()) left.push_back(value.name);
  for (const auto& c : cases) {
    EXPECT_EQ(std::find(left.begin(), left.end(), guid_u16(c.job->guid)) != left.end(), c.kept) << c.label;
    EXPECT_EQ(std::filesystem::exists(c.cabinet), c.cabinet_kept) << c.label;
    EXPECT_EQ(std::filesystem::exists(job_file(c.job->guid)), c.kept) << c.label;
  }
  // Only "queued" and "transient" remain, so the four values without a job are gone as well.
  EXPECT_EQ(left.size(), 2u);
  // Losing its value does not cost a foreign file its life: both stay on disk.
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_TRUE(std::filesystem::exists(odd_name));
  EXPECT_FALSE(std::filesystem::exists(uploads_.path() / "{DDDDDDDD-2222-3333-4444-555555555555}.cab"));
  EXPECT_EQ(key->upload_mode(), mode);
}

}  // namespace
