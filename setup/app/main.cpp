// setup: installs, upgrades, changes and removes the product.
#include <string>
#include <vector>

#include "platform/base/command_line.hpp"
#include "setup/app/hand_over.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  setup::app::start_environment(arguments);
  tess::set_command_line(argc, argv);
  return setup::app::win_main(arguments);
}
