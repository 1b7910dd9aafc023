// How a telemetry processor is made and how it sends over its life: the class-table creator
// (setup from the build settings and the host, send loop tracked by the host's async site),
// the loop that sends every few minutes, and the final flush at closing, which is bounded in
// time so that closing never waits on an unreachable server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"
#include "valdrin/telemetry/telemetry.hpp"

struct IAsyncSite;

namespace valdrin {

// How long the final flush may take, in 100-ns ticks (2 s).
inline constexpr std::int64_t telemetry_flush_bound = 20'000'000;

// Waits the processor's interval, sends, and again, until `host` is cancelled or a send
// completes with false. Holds its own reference to the processor.
quarn::details::future<> telemetry_send_loop(vorn::com::details::com_ptr<telemetry_processor> processor,
                                             quarn::details::cancellation_source host);

// Sends once from the thread pool; the request is cancelled after `bound` ticks. Never fails.
quarn::details::future<> telemetry_final_flush(vorn::com::details::com_ptr<telemetry_processor> processor,
                                               std::int64_t bound = telemetry_flush_bound);

// Hands the final flush of a processor made by this library to `site` to track; nothing for
// other processors or without a site.
void start_telemetry_flush(ITelemetryProcessor* processor, IAsyncSite* site);

// The client id kept in the record: a braced GUID text, made new (and stored back) when the
// record holds anything else.
std::string telemetry_client_id(telemetry_record& record);

// A new GUID as braced text ("{…}", 38 characters); the all-zero GUID when none can be made.
std::string new_guid_text();

// The signing key: the first line of the file, 1 to 64 printable ASCII characters; empty
// when the file is missing or holds anything else.
std::string read_telemetry_key(const std::filesystem::path& file);

// The address and the key file of the build.
std::u16string telemetry_build_address();
std::filesystem::path telemetry_build_key_file();

// The setup of an address and a key file with the host's services, settings key and client id
// (from the "Telemetry" component). Without an address or key the result is not complete and
// no client id is made.
telemetry_setup telemetry_setup_of_host(const std::u16string& address = telemetry_build_address(),
                                        const std::filesystem::path& key_file = telemetry_build_key_file());

// The class-table creator of telemetry_processor: starts its send loop on the host's async
// site when it is enabled.
HRESULT create_telemetry_processor(IUnknown* outer, REFIID riid, void** object);

}  // namespace valdrin
