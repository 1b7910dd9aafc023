// Setup's message boxes: the system message box on a display; without one (TESS_DISPLAY=headless,
// no DISPLAY, or one that cannot be opened), and in a silent or unattended run, "<caption>: <text>"
// on standard error and the safe answer (OK; Cancel for Retry/Cancel; No for Yes/No), named on
// the line as "(answered No)", instead of waiting for a user who is not there.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

namespace setup {

int show_message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type);
// The same for a question whose answer ends the session (reboot, log off): on a display the box
// takes no key typed ahead or held when it appears, only one pressed and let go after it showed.
int ask_session_question(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type);

// Whether this process runs unattended (-silent or --yes): its message boxes never wait for an
// answer, on a display or not.
void set_unattended(bool unattended);

// The system's text of a failure, without its line end (empty when it has none).
std::u16string system_message(HRESULT hr);
// "<the system's text> (0x…)", for messages about a failure.
std::u16string failure_text(HRESULT hr);

// Whether setup has a display to show windows on (TESS_DISPLAY, else DISPLAY).
bool has_display();

}  // namespace setup
