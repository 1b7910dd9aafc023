// The user's general settings (window placement, recent-files length, theme mode, update-check
// mode) and notification settings (two notices the user can turn off), edited on the
// "General" and "Notifications" settings pages.
#pragma once

#include "vorn/core/settings/props_component.hpp"

namespace vorn::settings {

struct general_props {
  static constexpr GUID type_id = make_guid("{77F139BE-7E48-48BC-B403-1A3D5E936814}");

  bool restoreWindowPosition = true;
  std::int32_t documentsToRemember = 10;  // 0..16 after every load
  std::int32_t themingMode = 0;           // 0 system, 1 light, 2 dark
  std::int32_t cfuMode = 1;               // 0 never, 1 every launch, 2 weekly

  void write(vorn::nsm::details::writer_context& ctx, std::string_view name, std::uint32_t tag) const;
  void read(vorn::nsm::details::reader_context& ctx);
  void enumerate(IPropsEnumerator& e);
  friend bool operator==(const general_props&, const general_props&) = default;
};

struct notification_props {
  static constexpr GUID type_id = make_guid("{0096F123-04F6-433C-8F2E-B8F65DA99F40}");

  bool yourLanguage = true;
  bool languageUpdateFound = true;

  void write(vorn::nsm::details::writer_context& ctx, std::string_view name, std::uint32_t tag) const;
  void read(vorn::nsm::details::reader_context& ctx);
  void enumerate(IPropsEnumerator& e);
  friend bool operator==(const notification_props&, const notification_props&) = default;
};

// Process-wide pointers to the live records (set when the main window creates them).
extern general_props* general_settings;
extern notification_props* notification_settings;

// Makes the general record's component with its group name and publishes its data pointer.
vorn::com::details::com_ptr<vorn::nsm::details::IComponent> create_general_props(
    vorn::string_catalog* catalog = nullptr);
vorn::com::details::com_ptr<vorn::nsm::details::IComponent> create_notification_props(
    vorn::string_catalog* catalog = nullptr);

}  // namespace vorn::settings
