/*
 * Looks up the program's folder through the host and hands it, with the page's name, to
 * show_help_page.
 */
#include "valdrin/dialogs/dialog_help.hpp"

#include <string>

#include "valdrin/companion_tools.hpp"
#include "valdrin/module.hpp"
#include "valdrin/page_reports.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vorn/core/base/com/com_ptr.hpp"

namespace valdrin {

void show_dialog_help(std::u16string_view page) {
  vorn::com::details::com_ptr<ISite> site;
  if (vorn::IActivator* a = host_activator()) a->QueryInterface(ISite::iid, site.put_void());
  // Without an activator or a site the folder is empty, and the page is still requested.
  show_help_page(site ? site->program_folder() : std::u16string(), page, report_unopened_help());
}

}  // namespace valdrin
