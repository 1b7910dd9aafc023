// setup: installs, upgrades, changes and removes the product.
#include <string>
#include <vector>

#include "platform/base/command_line.hpp"
#include "setup/app/hand_over.hpp"

int main(int argc, char** argv) {
  tess::set_command_line(argc, argv);
  return setup::app::win_main(std::vector<std::string>(argv, argv + argc));
}
