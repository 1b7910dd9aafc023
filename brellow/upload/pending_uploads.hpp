// The reporter's side of the background upload: a cabinet handed to a new job, and the clean-up
// of the jobs earlier runs left behind, which the product key lists as "{JOBGUID}" = cabinet path.
#pragma once

#include <filesystem>
#include <string>

#include "brellow/report/stored_choice.hpp"

namespace brellow::upload {

// A job that PUTs `cabinet` to `base_address` + its name, its uploader started and the job listed
// in the key. false when any of that fails: then the job is cancelled and the cabinet removed.
bool start_upload(const report::product_key& key, const std::string& base_address,
                  const std::filesystem::path& cabinet, const std::filesystem::path& uploader);

// Finishes the jobs that are done, gives up failed ones and ones older than 14 days or past their
// attempts, restarts kept jobs no uploader holds, and forgets the rest: their values go, and so
// do their cabinets, as long as a value names a "{GUID}.cab" in `upload_folder`.
void cleanup_pending_uploads(const report::product_key& key, const std::filesystem::path& upload_folder,
                             const std::filesystem::path& uploader);

}  // namespace brellow::upload
