// show_message_box: the message box for code that holds no site pointer. It asks the process's
// site provider for ISiteUI, so suppression, the default owner and the default caption apply.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/types.hpp"
#include "platform/base/unknown.hpp"
#include "vorn/ui/dialogs/message_box.hpp"

namespace vintrop::sites {

// The object that answers the site interfaces (the main window), set during start-up and
// cleared before it goes; null before.
extern IUnknown* site_provider;

// ISiteUI::message_box of the site provider; -1 when there is no provider or it lacks ISiteUI.
std::int32_t show_message_box(HWND parent, std::u16string_view text,
                              const vorn::ui::message_box_options& options);

}  // namespace vintrop::sites
