// The JSON backend of structured settings storage: the `json` collection over a UTF-8 text
// (reading) or an output string (writing), and its writer and reader. The text is compact JSON;
// a member's version and a child component's type id ride in its key ("name:1@{GUID}"),
// integers may be quoted hexadecimal ("0x1f") and byte blocks are base64 strings.
#pragma once

#include <string>
#include <string_view>

#include "vorn/core/settings/nsm/abstract_collection.hpp"

namespace vorn::nsm::details::json {

class json final : public abstract_collection {
 public:
  // Reading: the text must outlive the collection and its readers.
  explicit json(std::string_view text) : text_(text) {}
  // Writing: text is appended to `out`.
  explicit json(std::string& out) : out_(&out) {}

  std::uint32_t capabilities() const override { return cap_binary | cap_omit_defaults; }
  bool is_sequential() const override { return true; }
  std::unique_ptr<reader_base> open_reader() override;
  std::unique_ptr<writer_base> open_writer() override;

 private:
  std::string_view text_;
  std::string* out_ = nullptr;
};

}  // namespace vorn::nsm::details::json
