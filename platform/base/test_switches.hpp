// The test suite's switches: TESS_* variables that make a program kill itself at a point, record a
// reboot in place of one, print to a file, or take its shared, runtime or home folders and its OS
// version from the test. Only a build for the tests obeys them (a program linked with the
// `platform_test_switches` object, as every test program and the programs' test builds are); a
// shipped program reads none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

// The switch's value in a build for the tests; nothing in a shipped program.
std::optional<std::string> test_switch(std::string_view name);

// Whether this program is a build for the tests.
bool test_switches_obeyed() noexcept;

// Makes this program obey the switches (the `platform_test_switches` object calls it as the
// program starts).
void obey_test_switches() noexcept;

}  // namespace tess

TESS_API_END
