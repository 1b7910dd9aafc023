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
#include "vorn/core/net/http_options.hpp"

namespace vorn::net {

namespace {
std::mutex options_lock;
http_options current_options;
}  // namespace

http_options get_http_options() {
  std::lock_guard lock(options_lock);
  return current_options;
}

void set_http_options(const http_options& options) {
  std::lock_guard lock(options_lock);
  current_options = options;
}

namespace detail {

bool memory_sink::write(const char* data, std::size_t size) {
  if (body.size() + size > cap) {
    error = "the response is larger than " + std::to_string(cap) + " bytes";
    win32_error = ERROR_INSUFFICIENT_BUFFER;
    return false;
  }
  body.append(data, size);
  return true;
}

bool fd_sink::write(const char* data, std::size_t size) {
  if (size > cap - written) {
    error = "the download is larger than " + std::to_string(cap) + " bytes";
    win32_error = ERROR_INSUFFICIENT_BUFFER;
    return false;
  }
  written += size;
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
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
  cancelled_.store(true);
  if (wake_) wake_();
}

bool url_allowed(const std::string& url, std::string& why) {
  CURLU* u = curl_url();
  if (!u) return why = "out of memory", false;
  bool ok = false;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    why = "not a valid address: " + url;
  } else {
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    const std::string s = scheme ? scheme : "", h = host ? host : "";
    if (s == "https") {
      ok = true;
    } else if (s == "http" && get_http_options().allow_loopback_http &&
               (h == "127.0.0.1" || h == "[::1]" || h == "localhost")) {
      ok = true;
    } else {
      why = "only HTTPS addresses are allowed: " + url;
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return ok;
}

struct transport::impl {
  struct active {
    std::shared_ptr<transfer> handle;
    transfer_request request;
    completion done;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
  };

  CURLM* multi = nullptr;
  std::mutex lock;
  std::deque<std::unique_ptr<active>> pending;
  std::map<CURL*, std::unique_ptr<active>> running;
  std::thread worker;

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* a = static_cast<active*>(user);
    const std::size_t n = size * count;
    if (a->handle->cancelled()) return 0;
    // Bodies of other statuses are not kept: the request fails on the status alone.
    long status = 0;
    curl_easy_getinfo(a->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return n;
    return a->request.sink && !a->request.sink->write(data, n) ? 0 : n;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<active*>(user)->handle->cancelled() ? 1 : 0;
  }

  void add(std::unique_ptr<active> a) {
    CURL* easy = curl_easy_init();
    if (!easy) {
      finish(std::move(a), {transfer_result::status::failed, 0, CURLE_OUT_OF_MEMORY, "out of memory"});
      return;
    }
    a->easy = easy;
    const http_options options = get_http_options();
    curl_easy_setopt(easy, CURLOPT_URL, a->request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, options.allow_loopback_http ? "https,http" : "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "QVX Software vorn Library win7-compatible HTTP client. Version 1.0");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, a->error);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &impl::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, a.get());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &impl::on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, a.get());
    for (const auto& h : a->request.headers) a->headers = curl_slist_append(a->headers, h.c_str());
    if (a->headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, a->headers);
    if (a->request.method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, a->request.body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(a->request.body.size()));
    }
    curl_multi_add_handle(multi, easy);
    running.emplace(easy, std::move(a));
  }

  void finish(std::unique_ptr<active> a, transfer_result r) {
    if (a->easy) {
      curl_multi_remove_handle(multi, a->easy);
      curl_easy_cleanup(a->easy);
      a->easy = nullptr;
    }
    curl_slist_free_all(a->headers);
    a->headers = nullptr;
    auto done = std::move(a->done);
    a.reset();
    done(std::move(r));
  }

  void complete(CURL* easy, CURLcode code) {
    auto it = running.find(easy);
    if (it == running.end()) return;
    std::unique_ptr<active> a = std::move(it->second);
    running.erase(it);
    transfer_result r;
    r.curl_code = code;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.http_status);
    if (a->handle->cancelled()) {
      r.outcome = transfer_result::status::cancelled;
      r.error = "the request was cancelled";
    } else if (code == CURLE_OK) {
      r.outcome = transfer_result::status::ok;
    } else {
      r.outcome = transfer_result::status::failed;
      if (code == CURLE_WRITE_ERROR && a->request.sink && !a->request.sink->error.empty())
        r.error = a->request.sink->error;
      else
        r.error = a->error[0] ? a->error : curl_easy_strerror(code);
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
          guard.unlock();
          add(std::move(a));
          guard.lock();
        }
      }
      // Cancelled transfers end now, without waiting for their next callback.
      for (auto it = running.begin(); it != running.end();) {
        if (it->second->handle->cancelled()) {
          CURL* easy = it->first;
          ++it;
          complete(easy, CURLE_ABORTED_BY_CALLBACK);
        } else {
          ++it;
        }
      }
      int still = 0;
      curl_multi_perform(multi, &still);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left))
        if (m->msg == CURLMSG_DONE) complete(m->easy_handle, m->data.result);
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
};

transport& transport::instance() {
  // Never destroyed: transfers may still complete while the process exits.
  static transport* t = new transport();
  return *t;
}

transport::transport() : impl_(std::make_unique<impl>()) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  impl_->multi = curl_multi_init();
  impl_->worker = std::thread([this] { impl_->run(); });
  impl_->worker.detach();
}

transport::~transport() = default;

std::shared_ptr<transfer> transport::start(transfer_request request, completion done) {
  auto handle = std::make_shared<transfer>();
  std::string why;
  if (!url_allowed(request.url, why)) {
    done({transfer_result::status::failed, 0, CURLE_UNSUPPORTED_PROTOCOL, why});
    return handle;
  }
  CURLM* multi = impl_->multi;
  handle->wake_ = [multi] { curl_multi_wakeup(multi); };
  auto a = std::make_unique<impl::active>();
  a->handle = handle;
  a->request = std::move(request);
  a->done = std::move(done);
  {
    std::lock_guard guard(impl_->lock);
    impl_->pending.push_back(std::move(a));
  }
  curl_multi_wakeup(multi);
  return handle;
}

}  // namespace detail
}  // namespace vorn::net
