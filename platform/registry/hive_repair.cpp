/*
 * Repairs the hive behind a root key and translates its internal damage report into the public
 * result.
 */
#include "platform/registry/hive_repair.hpp"

#include "platform/registry/detail/hive.hpp"

namespace tess::registry {

LSTATUS repair_hive(HKEY root, hive_repair& out) {
  out = {};
  const auto h = detail::hive_for_root(root);
  if (!h) return ERROR_INVALID_HANDLE;
  out.file = h->file();
  detail::hive::damage found;
  const DWORD e = h->repair(found);
  out.read_error = found.read_error;
  // A later-format file does not count as unreadable; newer_version alone reports it.
  out.unreadable =
      found.unreadable == detail::hive::not_a_hive || found.unreadable == detail::hive::not_a_file;
  out.newer_version = found.unreadable == detail::hive::newer_version;
  out.lost_records = found.lost_records;
  out.damaged_header = found.damaged_header;
  // Joining an empty name would yield the folder itself, so kept_as then stays empty.
  if (!found.kept_as.empty()) out.kept_as = out.file.parent_path() / found.kept_as;
  out.keep_error = found.keep_error;
  return LSTATUS(e);
}

}  // namespace tess::registry
