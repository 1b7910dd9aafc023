// The dumps the reporter keeps for the user when it has no upload address: "{GUID}.dmp" files in
// the kept-dump folder, of which only the newest few within a size bound stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace brellow::report {

inline constexpr std::size_t kept_dump_count = 5;
inline constexpr std::uintmax_t kept_dump_bytes = std::uintmax_t{256} << 20;

// Removes the older dumps of `folder`: the newest stay while they are at most kept_dump_count
// and their sizes add up to at most kept_dump_bytes; the first that does not fit goes, and so do
// all older ones. `newest` (the dump just written; may be empty) counts first and always stays.
// Only regular files named "{GUID}.dmp" directly in `folder` are counted or removed; links, the
// folder's included, are never followed.
void prune_kept_dumps(const std::filesystem::path& folder, const std::filesystem::path& newest = {});

// Says where a kept dump is when no window can: one line on standard error (the crashed
// program's, wherever it points), else, when that leads nowhere, on the terminal the program ran
// in. False when there was nowhere to say it.
bool tell_where_dump_is_kept(std::u16string_view display_name, const std::filesystem::path& dump);

}  // namespace brellow::report
