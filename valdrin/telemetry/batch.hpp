// What the telemetry processor sends: the JSON batch of its queued events, its "hmac" signature
// (HMAC-SHA1, 40 lower-case hex digits), the client id it accepts from the settings and the time
// zone bias it reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "valdrin/telemetry/telemetry.hpp"

namespace valdrin {

// {"cid":…,"i":…,"tz":…,"tm":…,"events":[{"cat":…,"s1":…,"l1":…,"l2":…,"tm":age},…]}: no white
// space, events in order, each event's age (now - its time) in 100-ns ticks. Every string is
// escaped: '"', '\' and control characters.
std::string telemetry_batch(std::string_view client_id, std::string_view instance_id,
                            std::int32_t bias_minutes, std::int64_t now,
                            const std::vector<telemetry_hit>& hits);

// The "hmac" header value of `text` signed with `key`.
std::string telemetry_signature(std::string_view key, std::string_view text);

// A client id is a braced GUID of 38 characters ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex).
bool is_client_id(std::u16string_view text) noexcept;

// The Bias of the current time zone in minutes (UTC = local + Bias), standard time.
std::int32_t time_zone_bias() noexcept;

}  // namespace valdrin
