// The online language list refreshed on request (the Language settings page's Refresh): the
// update manifest is fetched as the update check fetches it, its packs become the downloadable
// list, and nothing is offered. The owner publishes the change afterwards, also when the fetch
// failed, so that the page's Refresh button returns to idle.
#pragma once

#include <string>

#include "quarn/future.hpp"
#include "vintrop/update/update_owner.hpp"
#include "vorn/core/net/update_manifest.hpp"

namespace vintrop::update {

// Completes after the publication; ends with operation_cancelled only when the owner's refresh
// cancellation stopped it (then nothing is published). An empty address fetches nothing.
quarn::details::future<> refresh_online_languages(update_owner& owner, std::u16string manifest_address,
                                                  vorn::version_parts program_version);

}  // namespace vintrop::update
