/*
 * Stores the general and notification records in one of two forms: a byte image where the
 * collection reports raw storage, otherwise named members described by a field table. The same
 * table also drives enumeration. The create functions wrap a record in its component and publish
 * the record's address through a global pointer.
 */
#include "vorn/core/settings/general_props.hpp"

#include <algorithm>
#include <cstring>

#include "vorn/core/settings/nsm/struct_reader.hpp"

namespace vorn::settings {

using namespace vorn::nsm::details;

// Both stay null until the matching create function runs. They own nothing and point into the
// component it returned, so they hold only while that component lives; a second call points them
// at the newer record.
general_props* general_settings = nullptr;
notification_props* notification_settings = nullptr;

namespace {

using details::bool_prop;
using details::enum_prop;
using details::int_prop;
using details::tag_bool;
using details::tag_number;

constexpr details::record_table<general_props, 4> general_fields{{
    bool_prop<&general_props::restoreWindowPosition, tag_bool>("restoreWindowPosition"),
    int_prop<&general_props::documentsToRemember, tag_number | kind_object, 0, 16>("documentsToRemember"),
    enum_prop<&general_props::themingMode, tag_number, 3>("themingMode"),
    enum_prop<&general_props::cfuMode, tag_number, 3>("cfuMode"),
}};

constexpr details::record_table<notification_props, 2> notification_fields{{
    bool_prop<&notification_props::yourLanguage, tag_bool>("yourLanguage"),
    bool_prop<&notification_props::languageUpdateFound, tag_bool>("languageUpdateFound"),
}};

template <class T>
bool write_raw_record(writer_context& ctx, std::string_view name, std::uint32_t tag, const T& value) {
  // False means nothing was written and the caller goes on with the field table. The image is the
  // struct's memory, so reordering, resizing or adding fields changes the stored form.
  if (!ctx.caps().raw) return false;
  std::uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  ctx->write_raw(name, tag, bytes);
  return true;
}
}  // namespace

void general_props::write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
  if (write_raw_record(ctx, name, tag | kind_object, *this)) return;
  details::write_record(ctx, name, tag, *this, general_fields);
}

void general_props::read(reader_context& ctx) {
  if (ctx.caps().raw) {
    std::uint8_t bytes[sizeof(general_props)];
    ctx->read_raw(bytes);
    std::memcpy(static_cast<void*>(this), bytes, sizeof bytes);
  } else {
    details::read_record<general_fields>(ctx, *this);
  }
  // A raw image bypasses the field table and its 0 to 16 range, so the limit is applied after both
  // branches: 40 becomes 16 and -3 becomes 0.
  documentsToRemember = std::clamp(documentsToRemember, 0, 16);
}

void general_props::enumerate(IPropsEnumerator& e) { details::enumerate_record(e, *this, general_fields); }

void notification_props::write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
  if (write_raw_record(ctx, name, tag | kind_object, *this)) return;
  details::write_record(ctx, name, tag, *this, notification_fields);
}

void notification_props::read(reader_context& ctx) { details::read_record<notification_fields>(ctx, *this); }

void notification_props::enumerate(IPropsEnumerator& e) {
  details::enumerate_record(e, *this, notification_fields);
}

com_ptr<IComponent> create_general_props(vorn::string_catalog* catalog) {
  auto c = details::make_props<general_props>(general_props::type_id, "General", catalog);
  general_settings = &record_of<general_props>(*c);
  return c;
}

com_ptr<IComponent> create_notification_props(vorn::string_catalog* catalog) {
  auto c = details::make_props<notification_props>(notification_props::type_id, "Notifications", catalog);
  notification_settings = &record_of<notification_props>(*c);
  return c;
}

}  // namespace vorn::settings
