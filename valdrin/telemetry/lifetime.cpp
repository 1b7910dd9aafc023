/*
 * Builds telemetry processors for the class table and drives their sends. A setup is gathered from
 * the build's address and key file and from the host. If it is complete, the new processor gets a
 * send loop that the host's async site tracks; at closing, a final flush is handed to a site in
 * the same way. Both coroutines hold a counted reference, so the processor outlives whoever
 * created it, and both go through its send(), which empties the shared queue.
 */
#include "valdrin/telemetry/lifetime.hpp"

#include <fstream>
#include <memory>

#include "platform/base/os_version.hpp"
#include "platform/base/threadpool.hpp"
#include "platform/base/utf.hpp"
#include "quarn/auto_cancel_timer.hpp"
#include "quarn/thread_pool.hpp"
#include "valdrin/module.hpp"
#include "valdrin/telemetry/batch.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/services/async_site.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vintrop/sites/settings/nsm_site.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/error_boundary.hpp"

#ifndef TESS_VALDRIN_TELEMETRY_ADDRESS
#define TESS_VALDRIN_TELEMETRY_ADDRESS ""
#endif
#ifndef TESS_VALDRIN_TELEMETRY_KEY_FILE
#define TESS_VALDRIN_TELEMETRY_KEY_FILE ""
#endif

namespace valdrin {
namespace {

using vorn::com::details::com_ptr;

// Gives an empty pointer when there is no host or the host lacks the interface. The HRESULT is
// dropped on purpose: callers test the pointer instead.
template <class I>
com_ptr<I> from_host() {
  com_ptr<I> p;
  if (vorn::IActivator* a = host_activator()) a->QueryInterface(I::iid, p.put_void());
  return p;
}

// Cancels a source when its time is up, unless destroyed before.
class cancel_after {
 public:
  cancel_after(quarn::details::cancellation_source source, std::int64_t due_100ns)
      : source_(std::move(source)) {
    // The callback gets the raw address of this object, which is why copying is deleted below.
    timer_ = CreateThreadpoolTimer(&on_timer, this, nullptr);
    if (!timer_) quarn::details::throw_last_error();
    // A negative due time means "from now", a positive one an absolute date. For 2 s, 20'000'000
    // becomes -20'000'000, split into low word 0xFECED300 and high word 0xFFFFFFFF.
    const std::int64_t relative = -due_100ns;
    FILETIME due{DWORD(std::uint64_t(relative) & 0xFFFFFFFFu), DWORD(std::uint64_t(relative) >> 32)};
    SetThreadpoolTimer(timer_, &due, 0, 0);
  }
  ~cancel_after() {
    // The order matters: clearing the due time stops new callbacks, the wait drops pending ones
    // and lets a running one finish, and then the timer can be closed. Without the wait, a
    // callback could still use source_ after its destruction.
    SetThreadpoolTimer(timer_, nullptr, 0, 0);
    WaitForThreadpoolTimerCallbacks(timer_, TRUE);
    CloseThreadpoolTimer(timer_);
  }
  cancel_after(const cancel_after&) = delete;
  cancel_after& operator=(const cancel_after&) = delete;

 private:
  static void on_timer(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) noexcept {
    // on_timer is noexcept, so an exception leaving cancel() would end the process.
    try {
      static_cast<cancel_after*>(context)->source_.cancel();
    } catch (...) {
    }
  }

  quarn::details::cancellation_source source_;
  PTP_TIMER timer_ = nullptr;
};

bool printable_ascii(std::string_view text) noexcept {
  // The range starts at 0x21, so a space is refused too. Bytes from 0x80 up fail either way: they
  // are below 0x21 where char is signed and above 0x7E where it is not.
  for (const char c : text)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

}  // namespace

quarn::details::future<> telemetry_send_loop(com_ptr<telemetry_processor> processor,
                                             quarn::details::cancellation_source host) {
  try {
    quarn::details::cancellation_token token(host);
    quarn::details::auto_cancel_timer timer(token);
    for (;;) {
      // The wait comes first, so nothing is sent at start-up. With the default interval of
      // 3'000'000'000 ticks the first send comes after 300 s.
      co_await timer.wait(processor->setup().interval);
      // A send that is cancelled midway returns false instead of throwing, so closing ends the
      // loop here as well as through the catch below.
      if (!co_await processor->send(host)) break;
    }
  } catch (const quarn::details::operation_cancelled&) {
    // The host closes.
  }
}

quarn::details::future<> telemetry_final_flush(com_ptr<telemetry_processor> processor, std::int64_t bound) {
  try {
    // Moves off the caller's thread first, so that building and signing the batch do not hold up
    // closing.
    co_await quarn::details::resume_on_thread_pool{};
    quarn::details::cancellation_source cancel;
    // Kept on the heap so that it can be destroyed at a chosen point, after the second change of
    // thread, instead of at the end of the scope.
    auto deadline = std::make_unique<cancel_after>(cancel, bound);
    co_await processor->send(cancel);
    // The send may have ended inside the timer's callback, which the timer's end waits for.
    co_await quarn::details::resume_on_thread_pool{};
    deadline.reset();
  } catch (...) {
    // Closing goes on whatever became of the last batch.
  }
}

void start_telemetry_flush(ITelemetryProcessor* processor, IAsyncSite* site) {
  // send() belongs to the class and not to the interface, so another implementation gives null
  // here and is left alone.
  auto* own = dynamic_cast<telemetry_processor*>(processor);
  if (!own || !site) return;
  site->track(telemetry_final_flush(com_ptr<telemetry_processor>(own)));
}

std::string new_guid_text() {
  UUID id{};
  // Any status but RPC_S_OK counts as a failure, including the one for an id that is unique on
  // this machine only.
  if (UuidCreate(&id) != RPC_S_OK) id = GUID_NULL;
  // 38 characters and the terminating zero.
  char16_t text[39] = {};
  StringFromGUID2(id, text, 39);
  std::string narrow;
  // Narrowing loses nothing: the text holds just hex digits, hyphens and braces.
  for (const char16_t c : std::u16string_view(text)) narrow += char(c);
  return narrow;
}

std::string telemetry_client_id(telemetry_record& record) {
  // The new id is written into the caller's record, so a later call with that record returns the
  // same id.
  if (!is_client_id(record.clientId)) {
    const std::string made = new_guid_text();
    record.clientId.assign(made.begin(), made.end());
  }
  std::string narrow;
  for (const char16_t c : record.clientId) narrow += char(c);
  return narrow;
}

std::string read_telemetry_key(const std::filesystem::path& file) {
  if (file.empty()) return {};
  // Binary mode leaves a Windows line end as "\r\n"; getline drops the "\n" and the "\r" is
  // removed below, before the length is checked. "abc\r\n" gives "abc".
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A line of 65 characters is refused, not cut to 64: a shortened key would produce wrong
  // signatures.
  if (line.empty() || line.size() > 64 || !printable_ascii(line)) return {};
  return line;
}

std::u16string telemetry_build_address() { return tess::utf8_to_utf16(TESS_VALDRIN_TELEMETRY_ADDRESS); }

std::filesystem::path telemetry_build_key_file() { return TESS_VALDRIN_TELEMETRY_KEY_FILE; }

telemetry_setup telemetry_setup_of_host(const std::u16string& address,
                                        const std::filesystem::path& key_file) {
  telemetry_setup setup;
  setup.base_address = address;
  // The early returns leave client_id empty, so complete() is false and no id is stored for a
  // processor that could not send.
  if (setup.base_address.empty()) return setup;
  setup.key = read_telemetry_key(key_file);
  if (setup.key.empty()) return setup;
  setup.services = host_services();
  if (auto site = from_host<ISite>()) setup.settings_key = site->registry_path_copy() + u"Settings";
  const tess::os_version version = tess::current_os_version();
  // Version 6.1 and older skip this step: client_id stays empty and the processor starts disabled.
  // 6.2 and 10.0 go on.
  if (version.major > 6 || (version.major == 6 && version.minor > 1))
    if (auto nsm = from_host<vorn::nsm::INsmSite>())
      if (auto component = nsm->find_component("Telemetry"))
        setup.client_id = telemetry_client_id(vorn::nsm::details::record_of<telemetry_record>(*component));
  setup.instance_id = new_guid_text();
  return setup;
}

HRESULT create_telemetry_processor(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return vorn::hresult_boundary([&] {
    auto processor = vorn::com::details::make_value<telemetry_processor>(telemetry_setup_of_host());
    const HRESULT hr = processor->QueryInterface(riid, object);
    // A disabled processor is still handed out as a valid object; it just gets no loop.
    if (FAILED(hr) || !processor->enabled()) return hr;
    // The caller already owns a reference through *object, so a failure to start the loop must not
    // turn into a failed HRESULT, or that reference would leak.
    try {
      // Without the site there is no loop; the processor still queues.
      if (auto site = from_host<IAsyncSite>())
        if (vorn::async_site* scope = site->async_scope())
          site->track(telemetry_send_loop(com_ptr<telemetry_processor>(processor.get()), scope->source()));
    } catch (...) {
    }
    return hr;
  });
}

}  // namespace valdrin
