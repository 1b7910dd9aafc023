/*
 * Takes one command message through checks in a fixed order; the first that claims it sets the
 * result, and nullopt leaves it to the caller.
 */
#include "vintrop/commands/command_routing.hpp"

namespace vorn::commands {

std::optional<LRESULT> route_command(CommandSiteExImpl& site, const own_command_table& own,
                                     bool process_command_message, WPARAM wparam, LPARAM lparam) {
  const WORD id = LOWORD(wparam);
  const WORD code = HIWORD(wparam);
  const bool in_range = site.in_range(id);
  if (in_range && code == 1 && site.is_registered(id) && !site.can_run(id)) return 0;
  // The sender of the process message reads nonzero as taken, as ask_window does.
  if (own && own(id, code, lparam)) return process_command_message ? 1 : 0;
  if (in_range && site.dispatch_command(id, code, lparam)) return 0;
  return std::nullopt;
}

}  // namespace vorn::commands
