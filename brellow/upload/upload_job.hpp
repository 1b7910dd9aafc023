// The background upload jobs: one file per job, "{JOBGUID}.job" in
// $XDG_STATE_HOME/tessaline/uploads, written whole and renamed into place. A job is taken up by
// the detached uploader (`brellow --upload {JOBGUID}`), which holds a lock on "{JOBGUID}.lock"
// beside it while it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brellow::upload {

enum class job_state : std::uint32_t {
  queued = 0,
  connecting = 1,
  transferring = 2,
  suspended = 3,
  error = 4,
  transient_error = 5,
  transferred = 6,
  acknowledged = 7,
  cancelled = 8,
};

struct upload_job {
  std::string guid;  // "{…}", upper case
  job_state state = job_state::queued;
  std::string url;              // where the file goes (PUT)
  std::filesystem::path local;  // the file that goes
  std::int64_t created = 0;     // seconds since 1970
  std::uint32_t attempts = 0;
  std::string last_error;
};

// Attempts before a job fails for good, and the age after which a job that has not finished is
// given up.
inline constexpr std::uint32_t max_attempts = 10;
inline constexpr std::int64_t max_age_seconds = 14 * 24 * 3600;

// What only the reporter's test build sets, from its own environment (the shipped reporter never
// reads the environment for them): the CA file that verifies the upload server instead of the
// system's, and the delay before a failed job is tried again.
struct upload_test_settings {
  std::string ca_file;
  std::optional<std::chrono::milliseconds> back_off;
};
void set_upload_test_settings(upload_test_settings settings);

// A job GUID in its braced upper-case form; nothing else names a job file.
bool is_guid_text(const std::string& text);

std::filesystem::path job_folder();
std::filesystem::path job_file(const std::string& guid);

// A job in the QUEUED state under a new GUID, stored. nullopt when it cannot be stored.
std::optional<upload_job> create_job(const std::string& url, const std::filesystem::path& local);
std::optional<upload_job> load_job(const std::string& guid);
bool store_job(const upload_job& job);
void remove_job(const std::string& guid);
// Every job in the store, in the order of their GUIDs.
std::vector<upload_job> list_jobs();

// Starts `uploader --upload GUID` detached from this process (own session, /dev/null for its
// standard streams, lowest priority).
bool start_uploader(const std::filesystem::path& uploader, const std::string& guid);

// Whether an uploader holds the job's lock now.
bool uploader_holds(const std::string& guid);

// Runs the job to a final state (the uploader's body) and removes its cabinet then. Returns the
// state it ended in; a job whose lock another uploader holds is left alone.
job_state run_upload(const std::string& guid);

}  // namespace brellow::upload
