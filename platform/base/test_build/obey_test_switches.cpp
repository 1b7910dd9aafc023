// Linked into a build for the tests only: the program obeys the test switches from its start.
#include "platform/base/test_switches.hpp"

namespace {

[[maybe_unused]] const bool obeyed = (tess::obey_test_switches(), true);

}  // namespace
