// The redirect of SetTextColor to the thread's forced text colour: the platform's SetTextColor
// honours the forced colour itself, so installing it only records that it is in place (once per
// process, however often the colours are refreshed).
#pragma once

namespace vorn::theme::detail {
void install_text_color_redirect() noexcept;
bool text_color_redirect_installed() noexcept;
}  // namespace vorn::theme::detail
