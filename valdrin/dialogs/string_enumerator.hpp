// An IEnumString over its own copy of a list of strings, with a cursor: what the Find dialog
// hands to the autocomplete object.
#pragma once

#include <string>
#include <vector>

#include "platform/shell/auto_complete.hpp"
#include "vorn/core/base/com/object.hpp"

namespace valdrin {

class string_enumerator : public vorn::com::details::object<string_enumerator, IEnumString> {
 public:
  string_enumerator(std::vector<std::u16string> strings, std::size_t cursor = 0)
      : strings_(std::move(strings)), cursor_(std::min(cursor, strings_.size())) {}

  HRESULT Next(ULONG count, LPWSTR* strings, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumString** copy) override;

 private:
  std::vector<std::u16string> strings_;
  std::size_t cursor_;
};

}  // namespace valdrin
