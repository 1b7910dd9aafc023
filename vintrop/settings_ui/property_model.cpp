/*
 * Turns settings fields into editable rows. The add calls wrap a pointer to each field in a row
 * and take its display name from the group's catalog at that moment, so the catalog must be set
 * first. A new row knows nothing of the field's value until begin_edit copies it into initial and
 * edited; commit then writes edited back. The rows keep raw pointers, so the fields must outlive
 * them.
 */
#include "vintrop/settings_ui/property_model.hpp"

#include <algorithm>
#include <climits>

#include "platform/base/utf.hpp"
#include "platform/comctl/tree_view.hpp"
#include "platform/window/windows.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vorn::settings {

namespace {

// The entry for `key`, or null when the catalog has none.
const vorn::string_entry* find_entry(const vorn::string_catalog* catalog, std::string_view key) {
  if (catalog == nullptr) return nullptr;
  try {
    return &vorn::lookup_source_text_utf8(*catalog, key);
  } catch (...) {
    return nullptr;
  }
}

std::u16string value_fallback(std::size_t index) { return u"#" + tess::utf8_to_utf16(std::to_string(index)); }

}  // namespace

std::u16string catalog_text_or_key(const vorn::string_catalog* catalog, std::string_view key) {
  const vorn::string_entry* entry = find_entry(catalog, key);
  if (entry == nullptr) return tess::utf8_to_utf16(key);
  // An entry may carry its text only as a variant, so an empty text falls through to variant 0,
  // and if that is empty too the key is shown.
  const std::u16string_view text = !entry->text.empty() ? entry->text : entry->variant(0);
  return text.empty() ? tess::utf8_to_utf16(key) : std::u16string(text);
}

void SetBoolean::revert(bool to_default) {
  if (to_default) {
    edited = default_;
  } else {
    *member_ = initial;
    edited = *member_;
  }
}

void SetBoolean::toggle(const tree_item_ref& item) {
  edited = !edited;
  if (item.tree == nullptr || *item.tree == nullptr) return;
  TVITEMW record;
  record.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  record.hItem = item.item;
  // Read after the flip, so true gives image 3 and false gives 2. Both fields are set because a
  // tree item draws a separate image while it is selected.
  record.iImage = record.iSelectedImage = image_index();
  SendMessageW(*item.tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&record));
}

// With initial 4, a committed 9 and default 2, revert(true) leaves the field at 9 and stages 2 in
// edited, while revert(false) puts 4 into both.
void SetInteger::revert(bool to_default) {
  if (to_default) {
    edited = default_;
  } else {
    *member_ = initial;
    edited = *member_;
  }
}

std::u16string SetInteger::text() const {
  return display_name + u": " + tess::utf8_to_utf16(std::to_string(edited));
}

void SetEnum::revert(bool to_default) {
  if (to_default) {
    edited = default_;
  } else {
    *member_ = initial;
    edited = *member_;
  }
}

void SetGroup::add_bool(std::string_view key, bool* field, bool default_value) {
  auto row = std::make_unique<SetBoolean>(field, default_value);
  row->display_name = catalog_text_or_key(catalog, key);
  row->key = std::string(key);
  rows_.push_back(std::move(row));
}

void SetGroup::add_int(std::string_view key, std::int32_t* field, std::int32_t default_value,
                       std::optional<range> bounds) {
  const std::int32_t minimum = bounds ? bounds->minimum : INT32_MIN;
  const std::int32_t maximum = bounds ? bounds->maximum : INT32_MAX;
  auto row = std::make_unique<SetInteger>(field, default_value, minimum, maximum);
  row->display_name = catalog_text_or_key(catalog, key);
  row->key = std::string(key);
  rows_.push_back(std::move(row));
}

void SetGroup::add_enum(std::string_view key, std::int32_t* field, std::int32_t default_value,
                        std::int32_t choices) {
  // A negative count gives no values, and 1500 is cut to 999.
  const std::size_t count = std::size_t(std::clamp(choices, 0, max_values));
  const vorn::string_entry* entry = find_entry(catalog, key);
  std::vector<std::u16string> values;
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Variant 0 names the setting, so value i reads variant i + 1: with three choices, values 0 to
    // 2 use variants 1 to 3, and an empty variant 2 shows as "#1".
    const std::u16string_view text = entry != nullptr ? entry->variant(i + 1) : std::u16string_view();
    values.push_back(text.empty() ? value_fallback(i) : std::u16string(text));
  }
  auto row = std::make_unique<SetEnum>(field, default_value, std::move(values));
  row->display_name = entry != nullptr && !entry->variant(0).empty() ? std::u16string(entry->variant(0))
                                                                     : catalog_text_or_key(catalog, key);
  row->key = std::string(key);
  rows_.push_back(std::move(row));
}

}  // namespace vorn::settings
