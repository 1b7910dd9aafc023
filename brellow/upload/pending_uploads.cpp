/*
 * Ties the product key's list of uploads to the job store. Starting an upload stores a job, spawns
 * its uploader and then lists the job in the key, in that order, because the uploader reads the
 * stored job. Clean-up walks that list in a later run, settles or restarts the jobs by their
 * stored state, and drops the values and cabinets of those it no longer keeps.
 */
#include "brellow/upload/pending_uploads.hpp"

#include <chrono>
#include <system_error>
#include <vector>

#include "brellow/upload/upload_job.hpp"
#include "platform/base/utf.hpp"

namespace brellow::upload {
namespace {

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Only a cabinet this reporter made: "{GUID}.cab" directly inside the upload folder.
void remove_cabinet(const std::filesystem::path& upload_folder, const std::u16string& named) {
  // Normalising first resolves ".." in the text, so "/u/a/../{GUID}.cab" is judged as a file in
  // "/u/". The appended "" gives both folders a trailing slash, so they compare equal with or
  // without one.
  const auto path = std::filesystem::path(tess::utf16_to_utf8(named)).lexically_normal();
  const std::string name = path.filename().string();
  if (!path.is_absolute() || (path.parent_path() / "") != (upload_folder / "").lexically_normal() ||
      !name.ends_with(".cab") || !is_guid_text(name.substr(0, name.size() - 4)))
    return;
  std::error_code ignored;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored)))
    std::filesystem::remove(path, ignored);
}

void cancel(upload_job job) {
  // Stored before it is removed, so an uploader that reloads the job finds it cancelled or gone;
  // run_upload takes both as cancelled.
  job.state = job_state::cancelled;
  store_job(job);
  remove_job(job.guid);
}

}  // namespace

bool start_upload(const report::product_key& key, const std::string& base_address,
                  const std::filesystem::path& cabinet, const std::filesystem::path& uploader) {
  const auto job = create_job(base_address + cabinet.filename().string(), cabinet);
  if (job && start_uploader(uploader, job->guid) &&
      key.store_text(tess::utf8_to_utf16(job->guid), tess::utf8_to_utf16(cabinet.string())))
    return true;
  if (job) cancel(*job);
  std::error_code ignored;
  std::filesystem::remove(cabinet, ignored);
  return false;
}

void cleanup_pending_uploads(const report::product_key& key, const std::filesystem::path& upload_folder,
                             const std::filesystem::path& uploader) {
  std::vector<std::u16string> forgotten;
  for (const auto& value : key.values_named_in_braces()) {
    const std::string guid = tess::utf16_to_utf8(value.name);
    auto job = is_guid_text(guid) ? load_job(guid) : std::nullopt;
    bool forget = true;
    if (job) {
      switch (job->state) {
        case job_state::error:
          cancel(*job);
          break;
        case job_state::transferred:
          job->state = job_state::acknowledged;
          remove_job(guid);
          break;
        case job_state::acknowledged:
        case job_state::cancelled:
          remove_job(guid);
          break;
        default:
          if (now_seconds() - job->created > max_age_seconds || job->attempts >= max_attempts) {
            cancel(*job);
          } else {
            forget = false;
            if (!uploader_holds(guid)) start_uploader(uploader, guid);
          }
      }
    }
    if (!forget) continue;
    remove_cabinet(upload_folder, value.text);
    forgotten.push_back(value.name);
  }
  // Removed after the loop, so the key is not altered while its values are walked.
  for (const auto& name : forgotten) key.remove_value(name);
}

}  // namespace brellow::upload
