/*
 * Fetches the manifest, replaces the online language list with its packs and tells the owner.
 * Fetch and parse errors are swallowed so that the owner is still told; cancellation ends the
 * future without publishing.
 */
#include "vintrop/update/language_refresh.hpp"

#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/net/builtin_http_client.hpp"
#include "vorn/core/net/online_languages.hpp"

namespace vintrop::update {

quarn::details::future<> refresh_online_languages(update_owner& owner, std::u16string manifest_address,
                                                  vorn::version_parts program_version) {
  bool cancelled = false;
  try {
    if (!manifest_address.empty()) {
      auto client = vorn::com::details::make_value<vorn::details::HttpClient>();
      client->open(u"");
      const std::string text =
          co_await client->get_text(std::move(manifest_address), owner.refresh_cancellation());
      vorn::set_online_languages(vorn::read_update_manifest(text), vorn::pack_version(program_version));
    }
  } catch (const quarn::details::operation_cancelled&) {
    cancelled = true;
  } catch (...) {
    // A failed fetch leaves the list as it was.
  }
  // Thrown after the handlers, so the catch-all above cannot swallow it and the publication is
  // skipped.
  if (cancelled) throw quarn::details::operation_cancelled();
  owner.publish_online_languages_changed();
}

}  // namespace vintrop::update
