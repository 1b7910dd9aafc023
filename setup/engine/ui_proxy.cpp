/*
 * Turns the worker's setup_ui calls into requests on one connection and decodes the replies into
 * return values. The arguments are packed with payload_writer and go through call, which blocks
 * until the answer is there; get_properties alone hands back a future instead. The endpoint runs
 * from the constructor to the destructor, so no call may be made once destruction has begun.
 * connect_to_invoking_user supplies the pipe for the constructor and ties it to the invoking user
 * and the parent process.
 */
#include "setup/engine/ui_proxy.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/base/environment.hpp"
#include "quarn/error.hpp"

namespace setup {
namespace {

// The coroutine takes the reply future by value, so it lives in the coroutine's frame until the
// answer arrives. A short payload keeps the reader's own error here and is not turned into E_FAIL
// as in decode_reply.
quarn::details::future<string_pair_list> decode_properties(
    quarn::details::future<std::vector<std::uint8_t>> reply) {
  const std::vector<std::uint8_t> bytes = co_await reply;
  payload_reader in(bytes);
  co_return in.get_pairs();
}

// A short reply is a malformed answer: E_FAIL, as for a malformed error reply.
template <class Decode>
auto decode_reply(const std::vector<std::uint8_t>& bytes, Decode decode) {
  try {
    payload_reader in(bytes);
    return decode(in);
  } catch (const quarn::details::hresult_error&) {
    quarn::details::throw_hresult(E_FAIL);
  }
}

}  // namespace

ui_proxy::ui_proxy(pipe_handle pipe) { endpoint_.start(std::move(pipe)); }

ui_proxy::~ui_proxy() { endpoint_.stop(); }

std::vector<std::uint8_t> ui_proxy::call(rpc_method method, std::vector<std::uint8_t> payload) {
  return endpoint_.call_and_wait(rpc_request_ids[method], std::move(payload));
}

void ui_proxy::set_progress_range(int range) {
  // The reply has no value to decode, but the call still waits for it, so a failure on the UI side
  // is thrown here.
  call(method_set_progress_range, payload_writer().put_int(range).take());
}

bool ui_proxy::set_progress(int position) {
  const auto reply = call(method_set_progress, payload_writer().put_int(position).take());
  return decode_reply(reply, [](payload_reader& in) { return in.get_bool(); });
}

void ui_proxy::set_status(std::u16string_view text) {
  call(method_set_status, payload_writer().put_string(text).take());
}

void ui_proxy::allow_cancel(bool allow) {
  call(method_allow_cancel, payload_writer().put_bool(allow).take());
}

HWND ui_proxy::owner_window() {
  const auto reply = call(method_owner_window);
  // Another process's handle value: only its being null matters here.
  return reinterpret_cast<HWND>(
      std::uintptr_t(decode_reply(reply, [](payload_reader& in) { return in.get_window(); })));
}

feature_state_list ui_proxy::get_feature_selection() {
  const auto reply = call(method_get_feature_selection);
  return decode_reply(reply, [](payload_reader& in) { return in.get_features(); });
}

bool ui_proxy::add_file_in_use(std::u16string_view path) {
  const auto reply = call(method_add_file_in_use, payload_writer().put_string(path).take());
  return decode_reply(reply, [](payload_reader& in) { return in.get_bool(); });
}

bool ui_proxy::resolve_files_in_use() {
  const auto reply = call(method_resolve_files_in_use);
  return decode_reply(reply, [](payload_reader& in) { return in.get_bool(); });
}

void ui_proxy::restart_applications() { call(method_restart_applications); }

quarn::details::future<string_pair_list> ui_proxy::get_properties() {
  return decode_properties(endpoint_.call(rpc_request_ids[method_get_properties], {}));
}

pipe_handle connect_to_invoking_user(std::u16string_view pipe_name) {
  const auto text = tess::get_environment_variable("PKEXEC_UID");
  if (!text) quarn::details::throw_hresult(E_ACCESSDENIED);
  const std::string_view digits(*text);
  uid_t uid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), uid);
  // from_chars stops at the first character that is no digit, so "1000x" gives 1000 without an
  // error; the check of the end refuses it. Signs, blanks, values too large for uid_t and an empty
  // variable are refused too, so uid never stays at its initial 0, which is root.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
    quarn::details::throw_hresult(E_ACCESSDENIED);
  return pipe_client_connect(socket_path(uid, pipe_name), peer_rule{uid, ::getppid()});
}

}  // namespace setup
