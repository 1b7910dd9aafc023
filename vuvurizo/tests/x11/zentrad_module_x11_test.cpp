// zentrad with vuvurizo.so beside it on a virtual X server: the shell verifies the signed package,
// maps the module and binds its start-up component; Alt+F4 closes the program with status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vintrop/zentrad/tests/zentrad_x11_fixture.hpp"

namespace {

// The program folder as an install has it: the program, the module, its package and the keys.
class ZentradWithVuvurizo : public zentrad_tests::started_zentrad {
 protected:
  ZentradWithVuvurizo()
      : started_zentrad(TESS_ZENTRAD, {"vuvurizo.so", "vuvurizo.cdxv2", "verify.key", "decrypt.key"}) {}
};

TEST_F(ZentradWithVuvurizo, LoadsTheModuleFromItsPackageAndExitsCleanly) {
  ASSERT_TRUE(start()) << failure;
  std::ifstream maps("/proc/" + std::to_string(run().pid()) + "/maps");
  const std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  const auto module = run().program().parent_path() / "vuvurizo.so";
  EXPECT_NE(mapped.find(module.string()), std::string::npos) << "the module was not loaded";
  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";
}

}  // namespace
