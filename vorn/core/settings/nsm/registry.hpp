// The registry backend of structured settings storage: an object is a key, a member a value or
// sub-key, an array a sub-key whose elements are named 00000, 00001, ...; "@count",
// "@version" and "@id" hold element counts, object versions and type ids. The reader takes a
// sorted snapshot of each key, so members come back ordered by name.
//
// Member names are stored escaped so that any name reads back: "\" as "^^^", "@" as "^^40"
// and "^" as "^^5e" ("@" otherwise starts the version suffix). A member whose stored name the
// registry cannot keep (longer than its limit, or equal to a sibling's but for case, which would
// merge the two) is refused: it is not written, and its name is reported.
#pragma once

#include <string>
#include <vector>

#include "platform/registry/registry.hpp"
#include "vorn/core/settings/nsm/abstract_collection.hpp"

namespace vorn::nsm::details::registry {

struct key_description {
  HKEY root = nullptr;
  std::u16string path;
  HANDLE transaction = nullptr;
  HKEY open_key = nullptr;  // taken over by the collection
  bool opened_for_reading = false;
  std::vector<std::u16string>* refused_names = nullptr;  // receives the stored names of refused members
};

// Option bits.
inline constexpr std::uint32_t option_raw = 1;
inline constexpr std::uint32_t option_full_write = 2;

collection_ptr make_registry_collection(key_description key, std::uint32_t options);

// Stored form of a member name, and back.
std::u16string encode_name(std::string_view utf8_name);
std::string decode_name(std::u16string_view stored);

}  // namespace vorn::nsm::details::registry
