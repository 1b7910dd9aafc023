// Shared helpers of the settings tests: JSON and registry round trips of a record.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/base/utf.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/settings/nsm/registry.hpp"
#include "vorn/core/settings/nsm/struct_reader.hpp"

namespace settings_test {

using namespace vorn::nsm::details;

// The record is written as the unnamed top value. The writer appends to the string it is given, so
// out starts empty.
template <class T>
std::string to_json(const T& record, std::uint32_t tag = 0x80) {
  std::string out;
  writer_context ctx(std::make_shared<json::json>(out));
  record.write(ctx, {}, tag);
  return out;
}

// Reads into the record as it stands, so members missing from the text can keep earlier values.
// The top value must be an object; anything else raises "Object expected" before the record is
// touched.
template <class T>
void from_json(std::string_view text, T& record, std::uint32_t flags = 0) {
  reader_context ctx(std::make_shared<json::json>(text), flags);
  member_header top = ctx->next_member(true);
  if (!(top.kind & kind_object)) raise_load_exception(ctx, u"Object expected");
  record.read(ctx);
}

// Both directions use this, with path taken below HKEY_CURRENT_USER. No list for refused names is
// passed, so a test that wants them builds its collection itself.
inline collection_ptr registry_at(const char16_t* path, std::uint32_t options) {
  return registry::make_registry_collection({HKEY_CURRENT_USER, path, nullptr, nullptr, false}, options);
}

// Writes in full unless told otherwise, so defaults are stored too. The writer is gone when this
// returns, and the caller can then look at the key.
template <class T>
void to_registry(const T& record, const char16_t* path, std::uint32_t options = registry::option_full_write) {
  writer_context ctx(registry_at(path, options));
  record.write(ctx, {}, 0x80);
}

// next_member(true) has to come first, since record.read starts with begin_object and expects the
// reader to stand on the top member.
template <class T>
void from_registry(T& record, const char16_t* path, std::uint32_t flags = 0) {
  reader_context ctx(registry_at(path, 0), flags);
  ctx->next_member(true);
  record.read(ctx);
}

// The message and location of the load_exception that `fn` throws.
template <class Fn>
std::pair<std::string, std::string> load_error(Fn&& fn) {
  // Other exception types pass through and fail the calling test. Without an exception the result
  // is "no error" and an empty location, so a test can compare both outcomes alike.
  try {
    fn();
  } catch (const load_exception& e) {
    return {tess::utf16_to_utf8(e.message()), tess::utf16_to_utf8(e.location())};
  }
  return {"no error", ""};
}

}  // namespace settings_test
