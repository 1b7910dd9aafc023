// The Help buttons of the extension's dialogs: the dialog's page of the help beside the program,
// else the online documentation; a page that no program opened is reported to the user.
#pragma once

#include <string_view>

namespace valdrin {

// The page that tells of the Find and Go to dialogs.
inline constexpr std::u16string_view find_and_go_to_help_page = u"find.html";

void show_dialog_help(std::u16string_view page);

}  // namespace valdrin
