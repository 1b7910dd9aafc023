/*
 * Sorts the packs of an update manifest into new languages and updates, and downloads chosen packs
 * into the installed list. The downloadable list lives in one static vector that shares its lock
 * with the installed list. Each download runs as its own coroutine and merges its entry when its
 * file is in place; a refresh starts many of them and tidies the installed list once after the
 * last.
 */
#include "vorn/core/net/online_languages.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "platform/base/utf.hpp"
#include "quarn/when_all.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/net/builtin_http_client.hpp"
#include "vorn/core/net/detail/pack_file_name.hpp"
#include "vorn/core/net/http_exception.hpp"
#include "vorn/core/text/language_pack_file.hpp"

namespace vorn {
namespace {

using quarn::details::cancellation_token;
using quarn::details::current_state;
using quarn::details::future;

// Guarded by language_lists_lock().
std::vector<language_entry>& online_list() {
  static std::vector<language_entry> list;
  return list;
}

// Passed to the download as its check: returning normally accepts the file, throwing refuses it.
void check_language_pack(const std::filesystem::path& file) {
  if (!mapped_language_pack::open(file))
    throw http_exception(HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
                         "the downloaded file is not a language pack");
}

}  // namespace

std::vector<language_entry> set_online_languages(const update_manifest& manifest,
                                                 std::uint32_t program_version) {
  std::vector<language_entry> updates;
  if (!manifest.language_packs) return updates;
  std::vector<language_entry> offered;
  for (const language_entry& e : *manifest.language_packs)
    if (e.min_client_version <= program_version) offered.push_back(e);
  // Stable, so packs sharing a language code keep their manifest order.
  std::stable_sort(offered.begin(), offered.end(), [](const language_entry& a, const language_entry& b) {
    return a.language_code < b.language_code;
  });
  // Filtering and sorting are done by now, which keeps the exclusive lock short.
  std::unique_lock lock(language_lists_lock());
  const std::vector<language_entry>& installed = installed_languages_locked();
  auto& online = online_list();
  online.clear();
  for (language_entry& e : offered) {
    const auto it = std::find_if(installed.begin(), installed.end(),
                                 [&](const language_entry& i) { return i.language_code == e.language_code; });
    // With version 3 installed, an offered 5 is an update, while an offered 3 or 2 is dropped.
    if (it == installed.end())
      online.push_back(std::move(e));
    else if (it->version < e.version)
      updates.push_back(std::move(e));
  }
  return updates;
}

std::vector<language_entry> get_online_languages() {
  // The returned copy is made before the lock is released.
  std::shared_lock lock(language_lists_lock());
  return online_list();
}

future<> start_language_pack_download(std::shared_ptr<language_download_context> context,
                                      language_entry entry) {
  auto* self = co_await current_state;
  cancellation_token token(context->cancel, self);
  std::string why;
  const auto path = net::detail::pack_file_path(context->pack_folder, entry, why);
  if (!path) throw http_exception(HRESULT_FROM_WIN32(ERROR_INVALID_NAME), why);
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) quarn::details::throw_win32_error(win32_error_from_errno(ec.value()));
  auto client = com::details::make_value<details::HttpClient>();
  client->open(u"");
  co_await client->download_checked(entry.location, *path, &check_language_pack, max_language_pack_size,
                                    context->cancel);
  // A cancel that arrives once the download has ended still stops here, before the installed list
  // changes.
  token.throw_if_cancelled();
  // The installed entry names the pack file.
  entry.location = tess::utf8_to_utf16(path->string());
  // Locked only after the last co_await: the coroutine may resume on another thread, and a mutex
  // must be unlocked by the thread that locked it.
  std::unique_lock lock(language_lists_lock());
  merge_language_entries({std::move(entry)});
}

future<> start_language_list_refresh(std::vector<language_entry> entries,
                                     std::shared_ptr<language_download_context> context) {
  std::vector<future<>> downloads;
  downloads.reserve(entries.size());
  // All downloads are created before the first wait, so they overlap.
  for (language_entry& e : entries) downloads.push_back(start_language_pack_download(context, std::move(e)));
  auto* self = co_await current_state;
  cancellation_token token(context->cancel, self);
  co_await quarn::details::when_all(std::move(downloads));
  std::unique_lock lock(language_lists_lock());
  list_languages(false);
}

}  // namespace vorn
