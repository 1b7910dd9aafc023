// The main window's own command table: the actions of the shell's commands (open file, exit,
// configuration files, settings, window switching, close, dock, tabbed, languages, keyboard
// map), asked by the command routing before the site's dispatcher.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vintrop/builtins/builtin_owner.hpp"
#include "vintrop/commands/command.hpp"

namespace vorn {
class string_catalog;
}
namespace vorn::docframe {
class frame_base_t;
}

namespace vintrop::builtins {

// The client id the open dialog remembers its folder under.
inline constexpr GUID open_dialog_client_id = make_guid("{B88431C7-7312-4DE3-BBA7-39CD2B55CC5A}");

class builtin_actions {
 public:
  builtin_actions(builtin_owner& owner, const vorn::string_catalog* catalog);
  ~builtin_actions();
  builtin_actions(const builtin_actions&) = delete;
  builtin_actions& operator=(const builtin_actions&) = delete;

  // Runs the action of the command; false when the id (with its source code) is not in the
  // table. `lparam` is the control window for control notifications.
  bool handle_own_command(WORD id, WORD code, LPARAM lparam);

  void open_file();
  // Moves the active tool frame to the end of the container "main" (when it is not shown there),
  // remembering where it was.
  void show_tabbed();
  // Moves the active tool frame back from the main area to where it was (or to "default").
  void dock();
  void close_window();
  void switch_window(bool forward);

 private:
  struct origin {
    std::weak_ptr<vorn::docframe::frame_base_t> container;
    int position = -1;
  };
  struct ids;

  void remember_origin(vorn::docframe::client_base* frame, origin where);

  builtin_owner& owner_;
  const vorn::string_catalog* catalog_;
  std::unique_ptr<const ids> ids_;
  std::map<const vorn::docframe::client_base*, origin> origins_;
  std::shared_ptr<builtin_actions*> alive_;
};

}  // namespace vintrop::builtins
