#include "vorn/core/settings/general_props.hpp"

#include <algorithm>
#include <cstring>

#include "vorn/core/settings/nsm/struct_reader.hpp"

namespace vorn::settings {

using namespace vorn::nsm::details;

general_props* general_settings = nullptr;
notification_props* notification_settings = nullptr;

namespace {
constexpr auto general_members =
    make_member_set<4>({"restoreWindowPosition", "documentsToRemember", "themingMode", "cfuMode"});
constexpr auto notification_members = make_member_set<2>({"yourLanguage", "languageUpdateFound"});

template <class T>
bool write_raw_record(writer_context& ctx, std::string_view name, std::uint32_t tag, const T& value) {
  if (!ctx.caps().raw) return false;
  std::uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  ctx->write_raw(name, tag, bytes);
  return true;
}
}  // namespace

void general_props::write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
  tag |= kind_object;
  if (write_raw_record(ctx, name, tag, *this)) return;
  object_scope obj(ctx, name, tag, 4);
  const general_props d;
  const bool all = !ctx.caps().omit_defaults;
  if (all || restoreWindowPosition != d.restoreWindowPosition)
    ctx->write_bool("restoreWindowPosition", 0x81, restoreWindowPosition);
  if (all || documentsToRemember != d.documentsToRemember)
    ctx->write_int64("documentsToRemember", 0x92, documentsToRemember);
  if (all || themingMode != d.themingMode) ctx->write_int64("themingMode", 0x82, themingMode);
  if (all || cfuMode != d.cfuMode) ctx->write_int64("cfuMode", 0x82, cfuMode);
}

void general_props::read(reader_context& ctx) {
  if (ctx.caps().raw) {
    std::uint8_t bytes[sizeof(general_props)];
    ctx->read_raw(bytes);
    std::memcpy(static_cast<void*>(this), bytes, sizeof bytes);
  } else {
    read_struct(ctx, general_members, [&](std::size_t i, const member_header& h) {
      switch (i) {
        case 0: read_member(ctx, h, restoreWindowPosition); break;
        case 1: read_member(ctx, h, documentsToRemember); break;
        case 2: read_member(ctx, h, themingMode); break;
        default: read_member(ctx, h, cfuMode); break;
      }
    });
  }
  documentsToRemember = std::clamp(documentsToRemember, 0, 16);
}

void general_props::enumerate(IPropsEnumerator& e) {
  e.add_bool("restoreWindowPosition", &restoreWindowPosition, true);
  e.add_int("documentsToRemember", &documentsToRemember, 10, IPropsEnumerator::range{0, 16});
  e.add_enum("themingMode", &themingMode, 0, 3);
  e.add_enum("cfuMode", &cfuMode, 1, 3);
}

void notification_props::write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
  tag |= kind_object;
  if (write_raw_record(ctx, name, tag, *this)) return;
  object_scope obj(ctx, name, tag, 2);
  const bool all = !ctx.caps().omit_defaults;
  if (all || !yourLanguage) ctx->write_bool("yourLanguage", 0x81, yourLanguage);
  if (all || !languageUpdateFound) ctx->write_bool("languageUpdateFound", 0x81, languageUpdateFound);
}

void notification_props::read(reader_context& ctx) {
  read_struct(ctx, notification_members, [&](std::size_t i, const member_header& h) {
    read_member(ctx, h, i == 0 ? yourLanguage : languageUpdateFound);
  });
}

void notification_props::enumerate(IPropsEnumerator& e) {
  e.add_bool("yourLanguage", &yourLanguage, true);
  e.add_bool("languageUpdateFound", &languageUpdateFound, true);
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
