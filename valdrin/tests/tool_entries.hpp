// Uninstall entries of the companion tools in the machine hive, for the tests (kept apart from
// the tests that include the named-mutex header, which declares an access right of the same name).
#pragma once

#include <string>

#include "valdrin/companion_tools.hpp"

namespace valdrin_test {

// Points the machine hive at a folder of the test process (once).
void use_machine_root(const std::string& folder);
bool set_install_location(const valdrin::companion_tool& tool, const std::string& location);
void remove_entry(const valdrin::companion_tool& tool);

}  // namespace valdrin_test
