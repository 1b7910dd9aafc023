/*
 * Starts real child processes with CreateProcessW and checks which program runs, which arguments
 * it gets and which environment it sees. A test hands a command line to `run`, which waits for the
 * child and returns its exit code. Where arguments matter, the child is a shell whose script
 * writes them to `out`; the test reads that file back after `run` returns and compares the bytes,
 * and TearDown removes it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/command_line.hpp"
#include "platform/base/handle.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/process.hpp"
#include "platform/base/utf.hpp"

namespace {

// Starts `command_line`, waits for it and returns its exit code (0xFFFFFFFF when not started).
DWORD run(LPCWSTR application, std::u16string command_line, LPVOID environment = nullptr, DWORD flags = 0) {
  STARTUPINFOW startup;
  PROCESS_INFORMATION info;
  // CreateProcessW takes a writable command line, hence the by-value string and its data().
  if (!CreateProcessW(application, command_line.data(), nullptr, nullptr, FALSE,
                      flags | NORMAL_PRIORITY_CLASS, environment, nullptr, &startup, &info))
    return 0xFFFFFFFF;
  EXPECT_EQ(info.dwProcessId, GetProcessId(info.hProcess));
  // The wait comes before the exit code is read, since a child still running has none; the limit
  // of 30 seconds makes a hung child a failure.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_TRUE(CloseHandle(info.hThread));
  EXPECT_TRUE(CloseHandle(info.hProcess));
  return code;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class create_process : public ::testing::Test {
 protected:
  // The process id in the name keeps test processes that run at the same time apart.
  std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("tess_cp_" + std::to_string(::getpid()));
  void TearDown() override { std::filesystem::remove(out); }
  // The child writes each of its arguments followed by '|' into `out`.
  std::vector<std::u16string> recorder() const {
    // After `-c` and the script, sh takes the next argument as $0, so the path of `out` goes there
    // and whatever a test appends becomes "$@".
    return {u"/bin/sh", u"-c", u"printf '%s|' \"$@\" > \"$0\"", tess::utf8_to_utf16(out.string())};
  }
};

TEST_F(create_process, TheChildGetsExactlyTheArgumentsOfTheCommandLine) {
  auto arguments = recorder();
  for (const char16_t* a : {u"a b", u"", u"say \"hi\"", u"C:\\my dir\\", u"$(id); echo x", u"ünï"})
    arguments.emplace_back(a);
  EXPECT_EQ(run(nullptr, tess::build_command_line(arguments)), 0u);
  // The empty argument shows as "||", and `$(id)` stays text because no shell evaluates it again.
  EXPECT_EQ(read_file(out), "a b||say \"hi\"|C:\\my dir\\|$(id); echo x|\xC3\xBCn\xC3\xAF|");
}

TEST_F(create_process, TheApplicationNameWinsAndNoSearchPathIsUsed) {
  auto arguments = recorder();
  // argv[0] names nothing that could start, so exit code 0 shows that the application name chose
  // the program.
  arguments.front() = u"not-a-program";
  arguments.emplace_back(u"x");
  EXPECT_EQ(run(u"/bin/sh", tess::build_command_line(arguments)), 0u);
  EXPECT_EQ(read_file(out), "x|");

  EXPECT_EQ(run(nullptr, u"sh -c \"exit 0\""), 0xFFFFFFFF);  // a bare name is not looked up
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(run(nullptr, u"/no/such/program"), 0xFFFFFFFF);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(run(nullptr, u"/bin/true", nullptr, 0x4 /* suspended */), 0xFFFFFFFF);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(create_process, AnEnvironmentBlockReplacesOurs) {
  // The written \0 ends TESS_B and the literal's own terminator follows it: two nulls in a row end
  // the block.
  const char16_t block[] = u"TESS_A=1 2\0TESS_B=ü\0";
  // Once split, the script compares "$TESS_A$TESS_B$HOME" with "1 2ü"; a HOME kept from this
  // process would make them differ and the exit code 1.
  EXPECT_EQ(run(nullptr, u"/bin/sh -c \"test \\\"$TESS_A$TESS_B$HOME\\\" = \\\"1 2ü\\\"\"",
                const_cast<char16_t*>(block), CREATE_UNICODE_ENVIRONMENT),
            0u);
}

}  // namespace
