// Helpers of the HTTP client tests: blocking on a future, the HRESULT of a failed one, a
// temporary folder, and a server route that stalls mid-body until released.
#pragma once

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quarn/future.hpp"

namespace vorn::net::testing {

template <class T>
T await(quarn::details::future<T> f) {
  quarn::details::wait_for_future(f);
  return f.get();
}

// The HRESULT a future failed with (0 when it succeeded, 1 for an error without one).
template <class T>
HRESULT failure_of(quarn::details::future<T> f, std::string* message = nullptr) {
  try {
    await(std::move(f));
    return 0;
  } catch (const quarn::details::hresult_error& e) {
    if (message) *message = e.what();
    return e.hresult();
  } catch (const std::exception& e) {
    if (message) *message = e.what();
    return 1;
  }
}

struct temp_folder {
  temp_folder() {
    char tmpl[] = "/tmp/tess-net-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path = tmpl;
  }
  ~temp_folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path))
      out.push_back(e.path().filename().string());
    return out;
  }
  std::filesystem::path path;
};

// A route whose body starts and then waits until `release` is set (or a few seconds pass).
struct stalled_route {
  std::promise<void> entered;
  std::atomic<bool> signalled{false}, release{false};

  static void install(httplib::SSLServer& server, const std::string& pattern,
                      std::shared_ptr<stalled_route> state) {
    server.Get(pattern, [state](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [state](size_t, httplib::DataSink& sink) {
        sink.write("x", 1);
        if (!state->signalled.exchange(true)) state->entered.set_value();
        for (int i = 0; i < 500 && !state->release; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sink.done();
        return true;
      });
    });
  }
};

}  // namespace vorn::net::testing
