// The companion tools: found through their uninstall entries in the machine hive and started
// with no arguments, else the maker's pages; the help pages; the commands and the service that
// reach them, once with a stub "xdg-open" on PATH.
#include "valdrin/companion_tools.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/utf.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/window/messages.hpp"
#include "quarn/future.hpp"
#include "valdrin/command_handlers.hpp"
#include "valdrin/commands.hpp"
#include "valdrin/extension.hpp"
#include "valdrin/module.hpp"
#include "valdrin/tests/fake_host.hpp"
#include "valdrin/tests/tool_entries.hpp"
#include "vintrop/builtins/builtin_commands.hpp"
#include "vintrop/builtins/default_layout.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vorn/core/text/tests/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

// The program's own folder, with the machine hive in it; removed when the program ends.
struct tools_folder : text_test::temp_folder {
  tools_folder() { valdrin_test::use_machine_root((path() / "machine").string()); }
};

const fs::path& test_folder() {
  static const tools_folder folder;
  return folder.path();
}

using valdrin_test::remove_entry;

void set_install_location(const valdrin::companion_tool& tool, const std::string& location) {
  ASSERT_TRUE(valdrin_test::set_install_location(tool, location));
}

void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

// The lines of `file` once it has `count` of them (the writer is another process).
strings wait_for_lines(const fs::path& file, std::size_t count) {
  for (int i = 0; i < 2000; ++i) {
    strings lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

std::string page(std::string_view word) {
  return tess::utf16_to_utf8(valdrin::site_address()) + "dispatch/tavrenk3/" + std::string(word);
}

class CompanionTools : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_folder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder_);
    remove_entry(valdrin::port_tool);
    remove_entry(valdrin::monitor_tool);
    tess::shell::set_launcher([this](const strings& argv) {
      opened_.push_back(argv);
      return opener_works_;
    });
  }
  void TearDown() override {
    tess::shell::set_launcher({});
    tess::shell::set_help_folder({});
    remove_entry(valdrin::port_tool);
    remove_entry(valdrin::monitor_tool);
  }

  // A tool program that records its argument count and arguments in `marker`.
  fs::path make_tool(const fs::path& folder, const std::string& name, const fs::path& marker) {
    fs::create_directories(folder);
    write_script(folder / name, "echo \"$# $*\" >> '" + marker.string() + "'\n");
    return folder / name;
  }

  fs::path folder_;
  bool opener_works_ = true;
  std::vector<strings> opened_;
};

TEST_F(CompanionTools, MissingToolsOpenThePageOfTheirWord) {
  for (const auto* word : {u"split-port", u"create-virtual-port", u"create-remote-port"})
    EXPECT_FALSE(valdrin::start_port_tool(nullptr, word));
  EXPECT_FALSE(valdrin::start_monitor_tool(nullptr));
  EXPECT_EQ(opened_, (std::vector<strings>{{"xdg-open", page("split-port")},
                                           {"xdg-open", page("create-virtual-port")},
                                           {"xdg-open", page("create-remote-port")},
                                           {"xdg-open", page("monitor-port")}}));
}

// The location is joined with the program's name as a path: with or without a trailing
// separator. A location without the program, or a relative one, gives the page.
TEST_F(CompanionTools, TheInstallLocationJoinedWithTheProgramIsStartedWithoutArguments) {
  const fs::path marker = folder_ / "started";
  make_tool(folder_ / "tools", "tindrel", marker);
  struct row {
    std::string location;
    bool started;
  };
  const row rows[] = {
      {(folder_ / "tools").string(), true},
      {(folder_ / "tools").string() + "/", true},
      {(folder_ / "empty").string(), false},
      {"tools", false},
      {"", false},
  };
  fs::create_directories(folder_ / "empty");
  std::size_t runs = 0;
  for (const auto& r : rows) {
    opened_.clear();
    set_install_location(valdrin::port_tool, r.location);
    EXPECT_EQ(valdrin::start_port_tool(nullptr, u"split-port"), r.started) << r.location;
    if (r.started) {
      EXPECT_TRUE(opened_.empty()) << r.location;
      const strings lines = wait_for_lines(marker, ++runs);
      ASSERT_EQ(lines.size(), runs) << r.location;
      EXPECT_EQ(lines.back(), "0 ") << r.location;
    } else {
      EXPECT_EQ(opened_, (std::vector<strings>{{"xdg-open", page("split-port")}})) << r.location;
    }
  }
  // The monitoring tool has an entry of its own: the port tool's does not start it.
  opened_.clear();
  EXPECT_FALSE(valdrin::start_monitor_tool(nullptr));
  EXPECT_EQ(opened_, (std::vector<strings>{{"xdg-open", page("monitor-port")}}));
}

TEST_F(CompanionTools, HelpOpensItsPagesOrTheOnlineDocumentationOrSaysWhatDidNotOpen) {
  tess::shell::set_help_folder(folder_ / "help");
  const std::u16string program_folder = tess::utf8_to_utf16(folder_.string());
  std::vector<std::u16string> unopened;
  const auto report = [&](const std::u16string& page) { unopened.push_back(page); };
  valdrin::show_help_contents(program_folder, report);
  EXPECT_EQ(opened_, (std::vector<strings>{{"xdg-open", page("online-doc")}}));
  EXPECT_TRUE(unopened.empty());
  opener_works_ = false;
  valdrin::show_help_contents(program_folder, report);
  EXPECT_EQ(unopened, std::vector<std::u16string>{tess::utf8_to_utf16(page("online-doc"))});
  opener_works_ = true;
  opened_.clear();
  unopened.clear();
  fs::create_directories(folder_ / "help" / "vuvurizo");
  std::ofstream(folder_ / "help" / "vuvurizo" / "index.html") << "<html></html>";
  valdrin::show_help_contents(program_folder, report);
  EXPECT_TRUE(unopened.empty());
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0][0], "xdg-open");
  EXPECT_TRUE(opened_[0][1].starts_with("file://")) << opened_[0][1];
  EXPECT_TRUE(opened_[0][1].ends_with("/help/vuvurizo/index.html")) << opened_[0][1];
  // Nothing opened the local page nor the online one: the local page is the one to name.
  opener_works_ = false;
  valdrin::show_help_contents(program_folder, report);
  EXPECT_EQ(unopened, std::vector<std::u16string>{tess::utf8_to_utf16(
                          fs::canonical(folder_ / "help" / "vuvurizo" / "index.html").string())});
}

// With the default launcher nothing waits for the opener: one that fails reports its page from
// the message loop. Help tries the online page then, and names the local one when that fails too.
TEST_F(CompanionTools, PagesWhoseOpenerFailsAreReportedFromTheMessageLoop) {
  tess::shell::set_launcher({});
  const fs::path opened = folder_ / "opened";
  fs::create_directories(folder_ / "bin");
  write_script(folder_ / "bin" / "xdg-open", "echo \"$1\" >> '" + opened.string() + "'\nexit 3\n");
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", ((folder_ / "bin").string() + ":" + saved_path).c_str(), 1);
  tess::shell::set_help_folder(folder_ / "help");
  fs::create_directories(folder_ / "help" / "vuvurizo");
  std::ofstream(folder_ / "help" / "vuvurizo" / "index.html") << "<html></html>";
  const fs::path local = fs::canonical(folder_ / "help" / "vuvurizo" / "index.html");

  std::vector<std::u16string> tool_pages, help_pages;
  EXPECT_FALSE(valdrin::start_port_tool(nullptr, u"split-port",
                                        [&](const std::u16string& p) { tool_pages.push_back(p); }));
  valdrin::show_help_contents(tess::utf8_to_utf16(folder_.string()),
                              [&](const std::u16string& p) { help_pages.push_back(p); });
  EXPECT_TRUE(tool_pages.empty() && help_pages.empty());  // the calls came back before their openers ended
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while ((tool_pages.empty() || help_pages.empty()) && std::chrono::steady_clock::now() < deadline) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(tool_pages, std::vector<std::u16string>{tess::utf8_to_utf16(page("split-port"))});
  EXPECT_EQ(help_pages, std::vector<std::u16string>{tess::utf8_to_utf16(local.string())});
  strings lines = wait_for_lines(opened, 3);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (strings{"file://" + local.string(), page("online-doc"), page("split-port")}));
}

// The commands as the shell runs them, with the default launcher and a stub "xdg-open" on PATH.
class ToolCommands : public CompanionTools {
 protected:
  void SetUp() override {
    CompanionTools::SetUp();
    tess::shell::set_launcher({});
    fs::create_directories(folder_ / "bin");
    write_script(folder_ / "bin" / "xdg-open", "echo \"$@\" >> '" + (folder_ / "opened").string() + "'\n");
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", ((folder_ / "bin").string() + ":" + saved_path_).c_str(), 1);
    valdrin::set_host(host_.get());
    vintrop::builtins::add_default_commands(*site_, nullptr, nullptr);
    vintrop::builtins::build_default_menus(*site_, nullptr);
    extension_ = valdrin_test::com_ptr<valdrin::extension_t>(
        vorn::com::details::make_value<valdrin::extension_t>().get());
    extension_->initialise(nullptr, nullptr, {}, nullptr);
    auto done = extension_->AddCommands(site_.get());
    quarn::details::wait_for_future(done);
    done.await_resume();
  }
  void TearDown() override {
    extension_->shutdown();
    extension_ = nullptr;
    valdrin::set_host(nullptr);
    setenv("PATH", saved_path_.c_str(), 1);
    CompanionTools::TearDown();
  }
  bool run(std::u16string_view name) {
    const auto& command = site_->GetCommand(valdrin::command_id(name));
    return command.handler && command.handler(command.id);
  }

  std::string saved_path_;
  valdrin_test::mutex_folders mutexes_;
  valdrin_test::com_ptr<valdrin_test::fake_host> host_{
      vorn::com::details::make_value<valdrin_test::fake_host>()};
  valdrin_test::com_ptr<vorn::commands::CommandSiteExImpl> site_{
      vorn::com::details::make_value<vorn::commands::CommandSiteExImpl>().get()};
  valdrin_test::com_ptr<valdrin::extension_t> extension_;
};

TEST_F(ToolCommands, HelpAndPortCommandsCallXdgOpenWithTheirPagesAndAnInstalledToolInstead) {
  const fs::path opened = folder_ / "opened";
  EXPECT_TRUE(run(u"HelpContents"));
  EXPECT_TRUE(run(u"SplitPort"));
  EXPECT_TRUE(run(u"ConnectRemotePort"));
  // The service answers as the command does.
  host_->services->query_service(valdrin::monitor_port_request, nullptr, nullptr);
  // The stubs run side by side: their lines come in any order.
  strings lines = wait_for_lines(opened, 4);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (strings{page("create-remote-port"), page("monitor-port"), page("online-doc"),
                            page("split-port")}));
  const fs::path started = folder_ / "started";
  make_tool(folder_ / "port tool", "tindrel", started);
  make_tool(folder_ / "monitor", "bastome", started);
  set_install_location(valdrin::port_tool, (folder_ / "port tool").string());
  set_install_location(valdrin::monitor_tool, (folder_ / "monitor").string());
  EXPECT_TRUE(run(u"CreateVirtualPort"));
  EXPECT_TRUE(run(u"MonitorPort"));
  EXPECT_EQ(wait_for_lines(started, 2), (strings{"0 ", "0 "}));
  EXPECT_EQ(wait_for_lines(opened, 4).size(), 4u);  // no page this time
}

}  // namespace
