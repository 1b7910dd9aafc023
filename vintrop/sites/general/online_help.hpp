// The online documentation behind the toolkit's help functions: when the local help pages
// cannot show a topic, its page under the documentation address is opened with the help root
// and owner window of the site provider's IHelpSite; a page no program could open is reported
// in a message box.
#pragma once

#include <string>

#include "vorn/core/base/services/scoped_registration.hpp"

namespace vintrop::sites {

// Answers vorn::help::online_help_service while the result lives. `documentation_address` is an
// absolute https address ending with "/".
vorn::services::scoped_registration register_online_help(vorn::services::IServices& services,
                                                         std::u16string documentation_address);

}  // namespace vintrop::sites
