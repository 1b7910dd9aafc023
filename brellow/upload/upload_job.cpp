/*
 * Keeps upload jobs as small text files and runs them with libcurl in a separate low-priority
 * process. The job file is the shared state: one process creates or cancels the job there, while
 * the uploader rereads it before and after a transfer and writes back its state and attempt count.
 * A lock file beside it keeps two uploaders off the same job and lets others ask whether one is at
 * work. File names are built from GUIDs, so the functions that take one check its form first.
 */
#include "brellow/upload/upload_job.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "brellow/report/crash_dump.hpp"
#include "brellow/report/state_folder.hpp"
#include "platform/base/child_signals.hpp"
#include "platform/base/unique_fd.hpp"

extern char** environ;

namespace brellow::upload {
namespace {

upload_test_settings& test_settings() {
  static upload_test_settings settings;
  return settings;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::filesystem::path lock_file(const std::string& guid) { return job_folder() / (guid + ".lock"); }

// The job's lock, held on "{JOBGUID}.lock" beside the job file: the job file itself is replaced
// by every store. Released on destruction.
class job_lock {
 public:
  // Does not wait: if another open of the file has the lock, fd_ is reset and held() is false. A
  // file that cannot be opened gives the same answer. O_CLOEXEC keeps the lock from passing to
  // spawned programs.
  explicit job_lock(const std::string& guid) {
    fd_.reset(::open(lock_file(guid).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd_ && ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) fd_.reset();
  }
  job_lock(const job_lock&) = delete;
  job_lock& operator=(const job_lock&) = delete;
  bool held() const noexcept { return bool(fd_); }

 private:
  tess::unique_fd fd_;
};

std::size_t read_from_file(char* buffer, std::size_t size, std::size_t count, void* file) {
  return std::fread(buffer, size, count, static_cast<std::FILE*>(file));
}

// Claims the whole response body as consumed; a smaller count would make libcurl abort the
// transfer with a write error.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// One PUT of the job's file: the HTTP status, or 0 for a network or TLS failure.
long put_file(const upload_job& job, std::string& error) {
  std::FILE* file = std::fopen(job.local.c_str(), "rb");
  if (file == nullptr) {
    // A file that cannot be opened gives -1, which run_upload treats as final, unlike the 0 of a
    // network failure.
    error = "cannot open " + job.local.string();
    return -1;
  }
  std::error_code size_error;
  const auto size = std::filesystem::file_size(job.local, size_error);
  CURL* curl = curl_easy_init();
  char message[CURL_ERROR_SIZE] = {};
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/vnd.ms-cab-compressed");
  curl_easy_setopt(curl, CURLOPT_URL, job.url.c_str());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_from_file);
  curl_easy_setopt(curl, CURLOPT_READDATA, file);
  if (!size_error) curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!test_settings().ca_file.empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, test_settings().ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
  // There is no limit on the total time, so a large file may take long. The transfer is dropped
  // when it stays below 64 bytes a second for 120 seconds.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 64L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 120L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  // An HTTP error such as 404 or 503 still counts as CURLE_OK here, since CURLOPT_FAILONERROR is
  // not set; the caller judges the status.
  if (result == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  else
    error = message[0] != '\0' ? message : curl_easy_strerror(result);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  std::fclose(file);
  return status;
}

// Only a cabinet this reporter made: a "{GUID}.cab" file.
void remove_job_cabinet(const upload_job& job) {
  const std::string name = job.local.filename().string();
  if (!name.ends_with(".cab") || !is_guid_text(name.substr(0, name.size() - 4))) return;
  std::error_code ignored;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(job.local, ignored)))
    std::filesystem::remove(job.local, ignored);
}

// Doubles from one minute up to one hour: attempt 1 waits 60 s, attempt 2 waits 120 s, attempt 6
// waits 1920 s, and attempt 7 reaches 3840 s, which is cut to 3600. The test setting replaces the
// result and is cut to whole seconds.
std::chrono::seconds back_off(std::uint32_t attempts) {
  std::int64_t seconds = 60;
  for (std::uint32_t i = 1; i < attempts && seconds < 3600; ++i) seconds *= 2;
  if (test_settings().back_off)
    return std::chrono::duration_cast<std::chrono::seconds>(*test_settings().back_off);
  return std::chrono::seconds(std::min<std::int64_t>(seconds, 3600));
}

}  // namespace

void set_upload_test_settings(upload_test_settings settings) { test_settings() = std::move(settings); }

bool is_guid_text(const std::string& text) {
  // Matches the whole text, so a GUID that passes holds no slash or dot and cannot lead a file
  // name out of the job folder.
  static const std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  return std::regex_match(text, guid);
}

std::filesystem::path job_folder() { return report::state_folder() / "uploads"; }

std::filesystem::path job_file(const std::string& guid) { return job_folder() / (guid + ".job"); }

std::optional<upload_job> create_job(const std::string& url, const std::filesystem::path& local) {
  upload_job job;
  job.guid = report::new_guid_text();
  job.url = url;
  job.local = local;
  job.created = now_seconds();
  if (!store_job(job)) return std::nullopt;
  return job;
}

// The GUID comes from the argument, not from the file. Unknown names and lines without "=" are
// skipped and absent fields keep their defaults, but a missing state or an unreadable number makes
// the job nullopt.
std::optional<upload_job> load_job(const std::string& guid) {
  if (!is_guid_text(guid)) return std::nullopt;
  std::ifstream in(job_file(guid));
  if (!in) return std::nullopt;
  upload_job job;
  job.guid = guid;
  bool has_state = false;
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first "=", so a URL such as "…?a=b" keeps its own equals signs.
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals), value = line.substr(equals + 1);
    try {
      if (name == "state") {
        job.state = static_cast<job_state>(std::stoul(value));
        has_state = true;
      } else if (name == "url") {
        job.url = value;
      } else if (name == "path") {
        job.local = value;
      } else if (name == "created") {
        job.created = std::stoll(value);
      } else if (name == "attempts") {
        job.attempts = static_cast<std::uint32_t>(std::stoul(value));
      } else if (name == "error") {
        job.last_error = value;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (!has_state) return std::nullopt;
  return job;
}

bool store_job(const upload_job& job) {
  if (!is_guid_text(job.guid)) return false;
  std::error_code error;
  std::filesystem::create_directories(job_folder(), error);
  std::filesystem::permissions(job_folder(), std::filesystem::perms::owner_all, error);
  // A line break in the message would begin a new line that load_job could read as another field.
  std::string error_line = job.last_error;
  for (char& c : error_line)
    if (c == '\n' || c == '\r') c = ' ';
  std::ostringstream text;
  text << "state=" << static_cast<std::uint32_t>(job.state) << "\nurl=" << job.url
       << "\npath=" << job.local.string() << "\ncreated=" << job.created << "\nattempts=" << job.attempts
       << "\nerror=" << error_line << "\n";
  const std::string body = text.str();
  const auto target = job_file(job.guid);
  auto temporary = target;
  // Written beside the target so that the rename stays within one folder. The extension becomes
  // ".new", which list_jobs passes over.
  temporary += ".new";
  tess::unique_fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return false;
  bool written = ::write(fd.get(), body.data(), body.size()) == static_cast<ssize_t>(body.size());
  // fsync and close stand before "&& written" so that they run even after a failed write. Syncing
  // before the rename keeps a crash from leaving a half-written file under the job's name.
  written = ::fsync(fd.get()) == 0 && written;
  written = fd.close() && written;
  if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

void remove_job(const std::string& guid) {
  if (!is_guid_text(guid)) return;
  std::error_code ignored;
  std::filesystem::remove(job_file(guid), ignored);
  std::filesystem::remove(lock_file(guid), ignored);
}

std::vector<upload_job> list_jobs() {
  std::vector<upload_job> jobs;
  std::error_code error;
  // A folder that does not exist yet yields no entries, hence an empty list. Names that are not
  // GUIDs are dropped by load_job.
  for (const auto& entry : std::filesystem::directory_iterator(job_folder(), error)) {
    if (entry.path().extension() != ".job") continue;
    if (auto job = load_job(entry.path().stem().string())) jobs.push_back(std::move(*job));
  }
  std::sort(jobs.begin(), jobs.end(),
            [](const upload_job& a, const upload_job& b) { return a.guid < b.guid; });
  return jobs;
}

bool start_uploader(const std::filesystem::path& uploader, const std::string& guid) {
  if (!is_guid_text(guid)) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // A session of its own keeps the uploader running when the reporter's terminal or session ends.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  tess::give_default_signals(attributes);
  const std::string program = uploader.string();
  std::string nice_level = "19";
  char* argv[] = {const_cast<char*>("/usr/bin/nice"),
                  const_cast<char*>("-n"),
                  nice_level.data(),
                  const_cast<char*>(program.c_str()),
                  const_cast<char*>("--upload"),
                  const_cast<char*>(guid.c_str()),
                  nullptr};
  pid_t child = 0;
  // posix_spawn returns the error number itself. Zero means nice was started; whether nice could
  // then run the uploader is not known here.
  const int started = ::posix_spawn(&child, argv[0], &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return started == 0;
}

// Tries the lock and gives it back at once when the temporary is destroyed. The job file is
// checked first because trying the lock creates the lock file.
bool uploader_holds(const std::string& guid) {
  if (!is_guid_text(guid) || !std::filesystem::exists(job_file(guid))) return false;
  return !job_lock(guid).held();
}

job_state run_upload(const std::string& guid) {
  if (!is_guid_text(guid)) return job_state::error;
  auto job = load_job(guid);
  if (!job) return job_state::error;
  // Taken after the first load, so an unknown GUID leaves no lock file behind. It is held until
  // return, back-off sleeps included, so clean-up does not start a second uploader for a waiting
  // job.
  const job_lock lock(guid);
  if (!lock.held()) return job->state;
  while (true) {
    // Reloaded on each round, since another process may have cancelled the job during the sleep.
    job = load_job(guid);
    if (!job) return job_state::error;
    // Connecting or transferring here means an earlier uploader stopped midway: we hold the lock,
    // so nobody else is running it.
    if (job->state != job_state::queued && job->state != job_state::transient_error &&
        job->state != job_state::connecting && job->state != job_state::transferring) {
      // The job has ended: its cabinet, a dump, is not needed any more.
      remove_job_cabinet(*job);
      return job->state;
    }
    job->state = job_state::transferring;
    // Counted and stored before the transfer, so an attempt cut short by a crash still counts
    // towards max_attempts.
    ++job->attempts;
    store_job(*job);
    std::string error;
    const long status = put_file(*job, error);
    // A job cancelled while its transfer ran stays cancelled.
    if (const auto now = load_job(guid); !now || now->state == job_state::cancelled) {
      remove_job_cabinet(*job);
      return job_state::cancelled;
    }
    // 2xx succeeds. 4xx and an unreadable file are final, as repeating the same request would not
    // help. The rest, such as 0, 302 or 503, is tried again until the tenth attempt turns it into
    // an error.
    if (status >= 200 && status < 300) {
      job->state = job_state::transferred;
      job->last_error.clear();
    } else if ((status >= 400 && status < 500) || status < 0) {
      job->state = job_state::error;
      job->last_error = status < 0 ? error : "HTTP " + std::to_string(status);
    } else {
      job->last_error = status == 0 ? error : "HTTP " + std::to_string(status);
      job->state = job->attempts >= max_attempts ? job_state::error : job_state::transient_error;
    }
    store_job(*job);
    if (job->state != job_state::transient_error) {
      remove_job_cabinet(*job);
      return job->state;
    }
    std::this_thread::sleep_for(back_off(job->attempts));
  }
}

}  // namespace brellow::upload
