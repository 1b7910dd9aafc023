/*
 * The first call of curl_library() or curl_library_error() opens the library, fills the call table
 * and runs curl_global_init, all in the constructor of one static object. Both functions go
 * through library(), so they report on the same single attempt. A step that fails leaves ok false
 * and its reason in error, and the attempt is not repeated.
 */
#include "vorn/core/net/detail/curl_library.hpp"

#include <dlfcn.h>

#include <atomic>

namespace vorn::net::detail {
namespace {

// Holds the pointer, not a copy of the text, so a name set here must stay alive until the load has
// read it.
std::atomic<const char*> library_name{"libcurl.so.4"};

struct loaded_library {
  curl_calls calls{};
  bool ok = false;
  std::string error;

  loaded_library() {
    const char* name = library_name.load();
    // RTLD_NOW makes unresolved symbols fail here, where the reason can be reported, and not at a
    // later call.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      error = std::string("cannot load ") + name + (why ? std::string(": ") + why : std::string());
      return;
    }
    // The chain stops at the first missing symbol, so error names that one, as in "libcurl.so.4
    // lacks curl_multi_poll". Past this point easy_strerror is resolved and can describe a failed
    // global_init.
    if (!(resolve(handle, name, calls.global_init, "curl_global_init") &&
          resolve(handle, name, calls.free, "curl_free") &&
          resolve(handle, name, calls.easy_init, "curl_easy_init") &&
          resolve(handle, name, calls.easy_setopt, "curl_easy_setopt") &&
          resolve(handle, name, calls.easy_getinfo, "curl_easy_getinfo") &&
          resolve(handle, name, calls.easy_cleanup, "curl_easy_cleanup") &&
          resolve(handle, name, calls.easy_strerror, "curl_easy_strerror") &&
          resolve(handle, name, calls.multi_init, "curl_multi_init") &&
          resolve(handle, name, calls.multi_add_handle, "curl_multi_add_handle") &&
          resolve(handle, name, calls.multi_remove_handle, "curl_multi_remove_handle") &&
          resolve(handle, name, calls.multi_perform, "curl_multi_perform") &&
          resolve(handle, name, calls.multi_info_read, "curl_multi_info_read") &&
          resolve(handle, name, calls.multi_poll, "curl_multi_poll") &&
          resolve(handle, name, calls.multi_wakeup, "curl_multi_wakeup") &&
          resolve(handle, name, calls.multi_cleanup, "curl_multi_cleanup") &&
          resolve(handle, name, calls.slist_append, "curl_slist_append") &&
          resolve(handle, name, calls.slist_free_all, "curl_slist_free_all") &&
          resolve(handle, name, calls.url, "curl_url") &&
          resolve(handle, name, calls.url_cleanup, "curl_url_cleanup") &&
          resolve(handle, name, calls.url_set, "curl_url_set") &&
          resolve(handle, name, calls.url_get, "curl_url_get")))
      return;
    if (const CURLcode code = calls.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      error = std::string("cannot start ") + name + ": " + calls.easy_strerror(code);
      return;
    }
    ok = true;
  }

  template <class Call>
  bool resolve(void* handle, const char* name, Call& call, const char* symbol) {
    call = reinterpret_cast<Call>(dlsym(handle, symbol));
    if (!call) error = std::string(name) + " lacks " + symbol;
    return call != nullptr;
  }
};

const loaded_library& library() {
  // A local static is built once even when several threads arrive together; the others wait for
  // it.
  static const loaded_library loaded;
  return loaded;
}

}  // namespace

const curl_calls* curl_library() {
  const loaded_library& l = library();
  return l.ok ? &l.calls : nullptr;
}

const std::string& curl_library_error() { return library().error; }

void set_curl_library_name(const char* file_name) { library_name.store(file_name); }

}  // namespace vorn::net::detail
