/*
 * Requests pass from transport::start() on the caller's thread to one worker thread, which runs
 * libcurl. start() checks the address, queues the request in pending and wakes the worker; run()
 * hands it to add(), which configures an easy handle and moves it to running. libcurl then feeds
 * on_body(), which writes to the request's sink, until complete() works out the result and
 * finish() reports it. Cancelling only sets a flag and wakes the worker, which ends the transfer
 * itself.
 */
#include "vorn/core/net/detail/curl_transport.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/hresult.hpp"
#include "platform/base/thread_start.hpp"
#include "vorn/core/net/detail/curl_handles.hpp"
#include "vorn/core/net/detail/curl_library.hpp"
#include "vorn/core/net/http_options.hpp"

namespace vorn::net {

namespace {
std::mutex options_lock;
http_options current_options;
}  // namespace

http_options get_http_options() {
  std::lock_guard lock(options_lock);
  // Returns a copy, so a transfer keeps the values it was set up with when the options change
  // later.
  return current_options;
}

void set_http_options(const http_options& options) {
  std::lock_guard lock(options_lock);
  current_options = options;
}

namespace detail {

bool memory_sink::write(const char* data, std::size_t size) {
  // The chunk that would pass the cap is refused whole: with cap 10 and 8 bytes held, 3 more give
  // 11, and body stays at 8.
  if (body.size() + size > cap) {
    error = "the response is larger than " + std::to_string(cap) + " bytes";
    win32_error = ERROR_INSUFFICIENT_BUFFER;
    return false;
  }
  body.append(data, size);
  return true;
}

bool fd_sink::write(const char* data, std::size_t size) {
  // written never exceeds cap, so the subtraction cannot wrap, while written + size could with the
  // default cap of UINT64_MAX. With cap 100 and 90 written, 10 bytes pass and 11 are refused.
  if (size > cap - written) {
    error = "the download is larger than " + std::to_string(cap) + " bytes";
    win32_error = ERROR_INSUFFICIENT_BUFFER;
    return false;
  }
  written += size;
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    // A signal may interrupt the write before any byte is out; the same bytes are tried again. A
    // short write moves on by n and loops for the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so EIO stands in for it.
      const int err = n < 0 ? errno : EIO;
      error = std::string("cannot write the file: ") + std::strerror(err);
      win32_error = win32_error_from_errno(err);
      return false;
    }
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

void transfer::cancel() noexcept {
  // The flag must be set before the wake-up, or the worker could look, see nothing and go back to
  // waiting.
  cancelled_.store(true);
  // Empty for a transfer that start() refused; there is nothing to wake then.
  if (wake_) wake_();
}

bool url_allowed(const std::string& url, std::string& why) {
  if (!curl_library()) return why = curl_library_error(), false;
  curl_url_handle u(loaded_curl().url());
  if (!u) return why = "out of memory", false;
  if (loaded_curl().url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    why = "not a valid address: " + url;
    return false;
  }
  char* scheme_text = nullptr;
  char* host_text = nullptr;
  // A part that cannot be read leaves a null pointer, which becomes an empty string below and so
  // matches no allowed scheme or host.
  loaded_curl().url_get(u.get(), CURLUPART_SCHEME, &scheme_text, 0);
  const curl_text scheme(scheme_text);
  loaded_curl().url_get(u.get(), CURLUPART_HOST, &host_text, 0);
  const curl_text host(host_text);
  const std::string s = scheme ? scheme.get() : "", h = host ? host.get() : "";
  if (s == "https") return true;
  if (s == "http" && get_http_options().allow_loopback_http &&
      (h == "127.0.0.1" || h == "[::1]" || h == "localhost"))
    return true;
  why = "only HTTPS addresses are allowed: " + url;
  return false;
}

struct transport::impl {
  // One transfer's whole state. libcurl keeps raw pointers to this object, its error buffer and
  // its POST body, so it stays at one heap address until finish() has detached the easy handle.
  struct active {
    std::shared_ptr<transfer> handle;
    transfer_request request;
    completion done;
    curl_easy_handle easy;
    curl_slist_handle headers;
    std::size_t discarded = 0;       // body bytes of a status that is not kept
    bool error_body_capped = false;  // reading stopped at max_error_body
    char error[CURL_ERROR_SIZE] = {};
  };

  curl_multi_handle multi;
  // Guards pending only; running is touched by the worker alone and needs no lock.
  std::mutex lock;
  std::deque<std::unique_ptr<active>> pending;
  std::map<CURL*, std::unique_ptr<active>> running;
  std::thread worker;

  // Returning fewer bytes than were offered makes libcurl end the transfer with CURLE_WRITE_ERROR.
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* a = static_cast<active*>(user);
    const std::size_t n = size * count;
    if (a->handle->cancelled()) return 0;
    // Bodies of other statuses are not kept: the request fails on the status alone, and an
    // endless one is not read to its end.
    long status = 0;
    loaded_curl().easy_getinfo(a->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      a->discarded += n;
      if (a->discarded <= max_error_body) return n;
      // A sink's refusal also ends in CURLE_WRITE_ERROR; this flag lets complete() tell the two
      // apart and still report the status.
      a->error_body_capped = true;
      return 0;
    }
    // Without a sink the body of a 200 is dropped and counts as accepted.
    return a->request.sink && !a->request.sink->write(data, n) ? 0 : n;
  }

  // Notices a cancel while no body data arrives; a non-zero return aborts the transfer.
  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<active*>(user)->handle->cancelled() ? 1 : 0;
  }

  void add(std::unique_ptr<active> a) {
    const curl_calls& api = loaded_curl();
    a->easy.reset(api.easy_init());
    if (!a->easy) {
      finish(std::move(a), {transfer_result::status::failed, 0, CURLE_OUT_OF_MEMORY, "out of memory"});
      return;
    }
    CURL* easy = a->easy.get();
    const http_options options = get_http_options();
    api.easy_setopt(easy, CURLOPT_URL, a->request.url.c_str());
    api.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, options.allow_loopback_http ? "https,http" : "https");
    // Redirects stay on HTTPS even when loopback HTTP is allowed for the first address, since
    // start() checks only that first address.
    api.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    api.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name, in addition to the chain check above.
    api.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) api.easy_setopt(easy, CURLOPT_CAINFO, options.ca_file.c_str());
    api.easy_setopt(easy, CURLOPT_USERAGENT,
                    "QVX Software vorn Library win7-compatible HTTP client. Version 1.0");
    // Keeps libcurl from using signals, which act on the whole process and not on this thread
    // alone.
    api.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(options.connect_timeout.count()));
    // Less than 1 byte per second over low_speed_time ends a stalled transfer; libcurl takes that
    // time in seconds, the other limits here in milliseconds.
    api.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(options.low_speed_time.count()));
    api.easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                    long(a->request.whole_request_limit ? options.request_timeout.count()
                                                        : options.download_timeout.count()));
    // UINT64_MAX means no limit and does not fit the signed curl_off_t. This option acts on an
    // announced length; a body without one is bounded by the sink's cap.
    if (a->request.max_body_size != UINT64_MAX)
      api.easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(a->request.max_body_size));
    api.easy_setopt(easy, CURLOPT_ERRORBUFFER, a->error);
    api.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &impl::on_body);
    api.easy_setopt(easy, CURLOPT_WRITEDATA, a.get());
    // libcurl calls on_progress() only when this is 0.
    api.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    api.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &impl::on_progress);
    api.easy_setopt(easy, CURLOPT_XFERINFODATA, a.get());
    for (const auto& h : a->request.headers) {
      if (!append_header(a->headers, h.c_str())) {
        finish(std::move(a), {transfer_result::status::failed, 0, CURLE_OUT_OF_MEMORY, "out of memory"});
        return;
      }
    }
    if (a->headers) api.easy_setopt(easy, CURLOPT_HTTPHEADER, a->headers.get());
    if (a->request.method == "POST") {
      api.easy_setopt(easy, CURLOPT_POST, 1L);
      // libcurl does not copy these bytes, so the body must stay in place during the transfer. The
      // explicit size lets it contain zero bytes.
      api.easy_setopt(easy, CURLOPT_POSTFIELDS, a->request.body.data());
      api.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(a->request.body.size()));
    }
    api.multi_add_handle(multi.get(), easy);
    running.emplace(easy, std::move(a));
  }

  void finish(std::unique_ptr<active> a, transfer_result r) {
    // An easy handle must leave the multi handle before it is freed by the reset below.
    if (a->easy) loaded_curl().multi_remove_handle(multi.get(), a->easy.get());
    // The callback is moved out so the transfer, with its reference to the sink, is gone before
    // the callback runs.
    auto done = std::move(a->done);
    a.reset();
    done(std::move(r));
  }

  void complete(CURL* easy, CURLcode code) {
    auto it = running.find(easy);
    // Taking the entry out of running below means a second report for the same handle ends here,
    // so done runs once.
    if (it == running.end()) return;
    std::unique_ptr<active> a = std::move(it->second);
    running.erase(it);
    transfer_result r;
    r.curl_code = code;
    loaded_curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.http_status);
    // A cancel wins over the curl code, even when the transfer had just succeeded.
    if (a->handle->cancelled()) {
      r.outcome = transfer_result::status::cancelled;
      r.error = "the request was cancelled";
    } else if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && a->error_body_capped)) {
      r.outcome = transfer_result::status::ok;  // an error status is judged by the caller
    } else {
      r.outcome = transfer_result::status::failed;
      // libcurl refused the announced length before the sink saw a byte, so the sink gets the same
      // error code it would have set itself.
      if (code == CURLE_FILESIZE_EXCEEDED && a->request.sink) {
        a->request.sink->error =
            "the response is larger than " + std::to_string(a->request.max_body_size) + " bytes";
        a->request.sink->win32_error = ERROR_INSUFFICIENT_BUFFER;
      }
      if ((code == CURLE_WRITE_ERROR || code == CURLE_FILESIZE_EXCEEDED) && a->request.sink &&
          !a->request.sink->error.empty())
        r.error = a->request.sink->error;
      else
        r.error = a->error[0] ? a->error : loaded_curl().easy_strerror(code);
    }
    finish(std::move(a), std::move(r));
  }

  void run() {
    for (;;) {
      {
        std::unique_lock guard(lock);
        while (!pending.empty()) {
          auto a = std::move(pending.front());
          pending.pop_front();
          // add() can fail and run a callback, which may call start() and take this lock again, so
          // it must not be held here.
          guard.unlock();
          add(std::move(a));
          guard.lock();
        }
      }
      // Cancelled transfers end now, without waiting for their next callback.
      for (auto it = running.begin(); it != running.end();) {
        if (it->second->handle->cancelled()) {
          CURL* easy = it->first;
          // Step on first: complete() erases the entry, which invalidates only the iterator to it.
          ++it;
          complete(easy, CURLE_ABORTED_BY_CALLBACK);
        } else {
          ++it;
        }
      }
      int still = 0;
      loaded_curl().multi_perform(multi.get(), &still);
      int left = 0;
      // The message is invalid once its handle is removed, so complete() receives copies of both
      // values.
      while (CURLMsg* m = loaded_curl().multi_info_read(multi.get(), &left))
        if (m->msg == CURLMSG_DONE) complete(m->easy_handle, m->data.result);
      // Returns after at most 1000 ms, earlier on socket activity or a wake-up. A wake-up sent
      // before the wait begins still ends it, so a request queued meanwhile is not delayed.
      loaded_curl().multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
  }
};

transport& transport::instance() {
  // Never destroyed: transfers may still complete while the process exits.
  static transport* t = new transport();
  return *t;
}

transport::transport() : impl_(std::make_unique<impl>()) {
  // Without libcurl there is no thread: start() refuses every transfer.
  if (!curl_library()) return;
  impl_->multi.reset(loaded_curl().multi_init());
  impl_->worker = tess::start_thread([this] { impl_->run(); });
  impl_->worker.detach();
}

// Defined here because impl is an incomplete type in the header.
transport::~transport() = default;

std::shared_ptr<transfer> transport::start(transfer_request request, completion done) {
  auto handle = std::make_shared<transfer>();
  if (!impl_->multi) {
    done({transfer_result::status::failed, 0, CURLE_FAILED_INIT,
          curl_library() ? std::string("out of memory") : curl_library_error()});
    return handle;
  }
  std::string why;
  if (!url_allowed(request.url, why)) {
    done({transfer_result::status::failed, 0, CURLE_UNSUPPORTED_PROTOCOL, why});
    return handle;
  }
  CURLM* multi = impl_->multi.get();
  // Set before the handle is shared with another thread, so cancel() can read it without a lock.
  handle->wake_ = [multi] { loaded_curl().multi_wakeup(multi); };
  auto a = std::make_unique<impl::active>();
  a->handle = handle;
  a->request = std::move(request);
  a->done = std::move(done);
  {
    std::lock_guard guard(impl_->lock);
    impl_->pending.push_back(std::move(a));
  }
  // Wake only after queuing, or the worker could find pending empty and wait again.
  loaded_curl().multi_wakeup(multi);
  return handle;
}

}  // namespace detail
}  // namespace vorn::net
