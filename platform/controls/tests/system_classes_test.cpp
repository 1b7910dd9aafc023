// The standard controls as system classes: a program that registered nothing has them for its
// first message box.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the message box host printed, line by line, and its exit code.
struct host_run {
  std::vector<std::string> lines;
  int code = -1;
};

host_run run_message_box_host(const std::string& png) {
  host_run run;
  FILE* out = ::popen(("'" TESS_MESSAGE_BOX_HOST "' '" + png + "'").c_str(), "r");
  if (out == nullptr) return run;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  const int status = ::pclose(out);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

}  // namespace

TEST(SystemClasses, AMessageBoxOfAProgramThatRegisteredNothingShowsItsTextAndButtons) {
  const auto run = run_message_box_host(TESS_TEST_OUTPUT_DIR "/message_box_bare_program.png");
  std::string listed;
  for (const auto& line : run.lines) listed += line + "\n";
  // Each control with its class and text, shown and not empty; its "No" button answers.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Static", "Setup cannot continue until you complete a reboot. Reboot now?"},
      {"Button", "&Yes"},
      {"Button", "&No"},
  };
  ASSERT_EQ(run.lines.size(), expected.size() + 1) << listed;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::istringstream fields(run.lines[i]);
    std::string name, text, visible;
    int cx = 0, cy = 0;
    char by = 0;
    std::getline(fields, name, '|');
    std::getline(fields, text, '|');
    std::getline(fields, visible, '|');
    fields >> cx >> by >> cy;
    EXPECT_EQ(name, expected[i].first) << listed;
    EXPECT_EQ(text, expected[i].second) << listed;
    EXPECT_EQ(visible, "1") << listed;
    EXPECT_GT(cx, 0) << listed;
    EXPECT_GT(cy, 0) << listed;
  }
  EXPECT_EQ(run.lines.back(), "answer 7");
  EXPECT_EQ(run.code, 7);
}
