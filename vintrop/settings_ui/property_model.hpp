// The property model of the General page: a settings component describes its user-visible
// settings through IPropsEnumerator; a SetGroup turns each call into a row that points at the
// setting's member and keeps the value at the start of the edit, the edited value and the
// default. Rows name themselves through the catalog of the component that added them; a key
// without a catalog entry is its own name and a missing value text reads "#n".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/types.hpp"
#include "vorn/core/settings/props_component.hpp"

struct _TREEITEM;

namespace vorn::settings {

enum class row_kind : std::int32_t { boolean = 0, integer = 1, enumeration = 2 };

// A row's place in the tree: its item and the tree window.
struct tree_item_ref {
  _TREEITEM* item = nullptr;
  HWND* tree = nullptr;
};

class SetBase {
 public:
  virtual ~SetBase() = default;
  virtual void begin_edit() = 0;
  // to_default: edited = default (the member stays); else member = initial, edited = member.
  virtual void revert(bool to_default) = 0;
  virtual void commit() = 0;
  virtual int image_index() const = 0;
  virtual std::u16string text() const = 0;
  virtual void toggle(const tree_item_ref& item) = 0;
  virtual void activate(const tree_item_ref& item) = 0;

  std::string key;
  std::u16string display_name;
  row_kind kind = row_kind::boolean;

 protected:
  SetBase() = default;
};

class SetBoolean final : public SetBase {
 public:
  SetBoolean(bool* member, bool default_value) : member_(member), default_(default_value) {
    kind = row_kind::boolean;
  }
  void begin_edit() override { initial = edited = *member_; }
  void revert(bool to_default) override;
  void commit() override { *member_ = edited; }
  int image_index() const override { return edited ? 3 : 2; }
  std::u16string text() const override { return display_name; }
  void toggle(const tree_item_ref& item) override;
  void activate(const tree_item_ref& item) override { toggle(item); }

  bool initial = false;
  bool edited = false;

 private:
  bool* member_;
  bool default_;
};

class SetInteger final : public SetBase {
 public:
  SetInteger(std::int32_t* member, std::int32_t default_value, std::int32_t minimum, std::int32_t maximum)
      : minimum(minimum), maximum(maximum), member_(member), default_(default_value) {
    kind = row_kind::integer;
  }
  void begin_edit() override { initial = edited = *member_; }
  void revert(bool to_default) override;
  void commit() override { *member_ = edited; }
  int image_index() const override { return 6; }
  std::u16string text() const override;
  void toggle(const tree_item_ref&) override {}
  void activate(const tree_item_ref&) override {}
  std::int32_t member_value() const noexcept { return *member_; }

  std::int32_t initial = 0;
  std::int32_t edited = 0;
  const std::int32_t minimum;
  const std::int32_t maximum;

 private:
  std::int32_t* member_;
  std::int32_t default_;
};

class SetEnum final : public SetBase {
 public:
  SetEnum(std::int32_t* member, std::int32_t default_value, std::vector<std::u16string> value_texts)
      : values(std::move(value_texts)), member_(member), default_(default_value) {
    kind = row_kind::enumeration;
  }
  void begin_edit() override { initial = edited = *member_; }
  void revert(bool to_default) override;
  void commit() override { *member_ = edited; }
  int image_index() const override { return 6; }
  std::u16string text() const override { return display_name; }
  void toggle(const tree_item_ref&) override {}
  void activate(const tree_item_ref&) override {}
  std::uint32_t count() const noexcept { return std::uint32_t(values.size()); }

  std::int32_t initial = 0;
  std::int32_t edited = 0;
  const std::vector<std::u16string> values;

 private:
  std::int32_t* member_;
  std::int32_t default_;
};

// The rows of one component name, in the order the components enumerated them.
class SetGroup final : public vorn::settings::IPropsEnumerator {
 public:
  // More value rows than this are not offered (the tree's item data tells values from rows).
  static constexpr std::int32_t max_values = 999;

  SetGroup() = default;
  SetGroup(SetGroup&&) noexcept = default;
  SetGroup& operator=(SetGroup&&) noexcept = default;
  ~SetGroup() = default;

  void add_bool(std::string_view key, bool* field, bool default_value) override;
  void add_int(std::string_view key, std::int32_t* field, std::int32_t default_value,
               std::optional<range> bounds) override;
  void add_enum(std::string_view key, std::int32_t* field, std::int32_t default_value,
                std::int32_t choices) override;

  const std::vector<std::unique_ptr<SetBase>>& rows() const noexcept { return rows_; }
  std::size_t size() const noexcept { return rows_.size(); }

  std::u16string display_name;
  vorn::string_catalog* catalog = nullptr;

 private:
  std::vector<std::unique_ptr<SetBase>> rows_;
};

// The catalog's text for `key`, or the key itself when the catalog has none.
std::u16string catalog_text_or_key(const vorn::string_catalog* catalog, std::string_view key);

}  // namespace vorn::settings
