/*
 * Registers the state key first, since the slot number that comes back is what the command's
 * enabled test later uses to read the state table, and then adds the command itself, always
 * visible, in a batch of one.
 */
#include "vuvurizo/sessions/new_session_command.hpp"

#include <string>
#include <vector>

#include "platform/window/atoms.hpp"

namespace vuvurizo {

// The shell's serial devices icon, which session documents carry too.
constexpr std::uint32_t new_session_icon = 0xD6755E46u;

void register_new_session_command(vorn::commands::ICommandSiteEx& site, std::function<void()> run) {
  const std::uint32_t keys[] = {device_selected_state_key};
  std::uint64_t slot = 0;
  site.RegisterStates(keys, &slot);
  vorn::commands::command c;
  c.id = AddAtomW(std::u16string(new_session_command_name).c_str());
  c.text = u"Terminal &Session\u2026";
  c.description = u"Open a terminal session on the selected port";
  c.category = u"File";
  c.icon = new_session_icon;
  c.visible = vorn::commands::state_value(1);
  c.enabled = vorn::commands::predicate_function(
      [slot](const vorn::commands::state_table& states) { return states[std::size_t(slot)]; });
  // The handler owns `run`, so the caller need not keep it; an empty `run` does nothing, and the
  // command still answers true.
  c.handler = [run = std::move(run)](WORD) {
    if (run) run();
    return true;
  };
  std::vector<vorn::commands::command> batch;
  batch.push_back(std::move(c));
  site.RegisterCommands(batch);
}

}  // namespace vuvurizo
