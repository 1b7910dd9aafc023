/*
 * Builds the settings pages and hands each one to a callback, either directly or as the handler of
 * a registered service. The handler keeps its own copy of the context and creates new pages on
 * every query.
 */
#include "vintrop/settings_ui/settings_pages.hpp"

#include "vintrop/settings_ui/colors_page.hpp"
#include "vintrop/settings_ui/commands_page.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/settings_ui/general_page.hpp"
#include "vintrop/settings_ui/keyboard_page.hpp"
#include "vintrop/settings_ui/language_page.hpp"
#include "vintrop/settings_ui/storage_page.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/settings/settings_store.hpp"

namespace vorn::settings {

void create_settings_pages(const settings_pages_context& context, const page_callback& callback) {
  if (!callback) return;
  // A null result means there is no color page to deliver, and the remaining pages follow as
  // usual.
  if (page_ptr colors = make_color_page(context.catalog)) callback(colors);
  settings_store& store = context.store != nullptr ? *context.store : the_settings_store();
  callback(page_ptr(
      vorn::com::details::make_value<language_page>(context.catalog, store, shell_page_host()).get()));
  // Both pages work on the command site, so without that interface neither is delivered.
  if (auto site = detail::site_interface<vorn::commands::ICommandSiteCustomize>()) {
    callback(page_ptr(vorn::com::details::make_value<keyboard_page>(site.get(), context.catalog).get()));
    callback(page_ptr(vorn::com::details::make_value<commands_page>(site.get(), context.catalog).get()));
  }
  callback(page_ptr(vorn::com::details::make_value<general_page>(context.catalog, context.settings).get()));
  callback(page_ptr(
      vorn::com::details::make_value<storage_page>(context.catalog, store, shell_page_host()).get()));
}

vorn::services::scoped_registration register_settings_pages(vorn::services::IServices& services,
                                                            settings_pages_context context) {
  // The context is captured by value, but it holds plain pointers: what they refer to must outlive
  // the registration. A null request delivers nothing.
  return {services, enumerate_settings_pages, [context](void* request, void*) {
            if (auto* callback = static_cast<page_callback*>(request))
              create_settings_pages(context, *callback);
            return false;
          }};
}

}  // namespace vorn::settings
