/*
 * Turns a help request into a documentation page opened through the shell. The registered handler
 * asks the current site provider for its IHelpSite, builds the page address from the documentation
 * address, the help root and the topic, and hands it to the opener together with a callback that
 * reports failure. The provider is looked up again for every request, so one that arrives while it
 * is null ends without effect.
 */
#include "vintrop/sites/general/online_help.hpp"

#include <string_view>

#include "platform/shell/shell_execute.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/sites/general/help_site.hpp"
#include "vintrop/sites/general/show_message_box.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"

namespace vintrop::sites {

namespace {

void open_online_page(const std::u16string& documentation_address, const vorn::help::help_request& request) {
  vorn::com::details::com_ptr<vorn::help::IHelpSite> site;
  if (site_provider == nullptr ||
      FAILED(site_provider->QueryInterface(vorn::help::IHelpSite::iid, site.put_void())) || !site)
    return;
  const vorn::help::online_help online{documentation_address, std::u16string(site->help_root()),
                                       site->help_owner()};
  const std::u16string page = vorn::help::online_help_address(online, request.topic);
  // Said at once, or when the opener fails later: the owner may be gone by then.
  auto say_unopened = [owner = online.window,
                       message = vorn::help::unopened_help_message(
                           request.unopened_page.empty() ? page : request.unopened_page)] {
    vorn::ui::message_box_options options;
    options.icon = 3;  // warning
    // A null parent makes ISiteUI::message_box fall back to the main window, so a destroyed owner
    // does not suppress the message.
    show_message_box(owner != nullptr && IsWindow(owner) ? owner : nullptr, message, options);
  };
  tess::shell::open_target(online.window, page.c_str(), std::move(say_unopened));
}

}  // namespace

vorn::services::scoped_registration register_online_help(vorn::services::IServices& services,
                                                         std::u16string documentation_address) {
  return {services, vorn::help::online_help_service,
          [address = std::move(documentation_address)](void* request, void*) {
            // The service passes an untyped pointer, so whoever queries this id must supply a
            // help_request; null is ignored.
            if (request != nullptr)
              open_online_page(address, *static_cast<const vorn::help::help_request*>(request));
            return false;
          }};
}

}  // namespace vintrop::sites
