/*
 * Follows a help request from the program's path to a help file name, from a topic to a local HTML
 * page, and on to an online service when that page is missing or does not open. The tests put a
 * ServicesImpl into the global process_services, register lambdas on it and record what
 * show_help_topic hands to them or to the launcher. The services pointer, the help folder, the
 * launcher and PATH are process-wide, so a test that changes one sets it back in its last lines.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/shell_execute.hpp"
#include "platform/window/messages.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"

namespace {

using namespace vorn::help;

// Only a dot inside the last path component starts an extension, and a leading dot belongs to the
// name. So ".hidden" gains ".help" although its folder "tess.line" has a dot, and ".." counts as a
// name without extension, giving "..." followed by "help".
TEST(HelpTopics, ExtensionIsReplacedOrAppended) {
  struct row {
    std::u16string path, expected;
  };
  const row rows[] = {
      {u"/opt/tessaline/zentrad", u"/opt/tessaline/zentrad.help"},
      {u"/opt/tessaline/zentrad.bin", u"/opt/tessaline/zentrad.help"},
      {u"/opt/tess.line/.hidden", u"/opt/tess.line/.hidden.help"},
      {u"C:\\Program Files\\X\\zentrad.exe", u"C:\\Program Files\\X\\zentrad.help"},
      {u"/x/..", u"/x/...help"},
  };
  for (const row& r : rows) EXPECT_EQ(replace_extension(r.path, help_file_extension), r.expected);
}

TEST(HelpTopics, RegisteredOverrideIsUsedUnchanged) {
  auto registry = vorn::com::details::make_value<vorn::services::ServicesImpl>();
  // The global gets a borrowed pointer while registry keeps the object alive, so it must be
  // cleared before registry leaves scope.
  vorn::services::process_services = registry.get();
  // Taken before the override is registered, so this is the default path, built from the running
  // executable's own name.
  const std::u16string beside = help_file_path();
  // The handler writes its answer through an untyped pointer. The cast is unchecked, so
  // help_file_path and every handler for this service must agree on std::u16string.
  auto handle = registry->register_service(
      help_file_service,
      [](void*, void* out) {
        *static_cast<std::u16string*>(out) = u"/srv/help/manual.pages";
        return false;
      },
      true);
  EXPECT_EQ(std::filesystem::path(beside).extension(), ".help");
  EXPECT_EQ(std::filesystem::path(beside).stem(), std::filesystem::read_symlink("/proc/self/exe").stem());
  // The ".pages" ending survives: a registered path does not go through replace_extension.
  EXPECT_EQ(help_file_path(), u"/srv/help/manual.pages");
  registry->unregister_service(handle);
  vorn::services::process_services = nullptr;
}

TEST(HelpTopics, TheLocalPageOpensWhenItExistsElseTheOnlineServiceIsAsked) {
  // The process id keeps test processes that run at the same time out of each other's folders.
  const auto root = std::filesystem::temp_directory_path() / ("tess_help_topics_" + std::to_string(getpid()));
  // The subfolder carries the stem of the help file: zentrad.help is looked up in help/zentrad.
  std::filesystem::create_directories(root / "help" / "zentrad");
  tess::shell::set_help_folder(root / "help");
  std::vector<std::vector<std::string>> launched;
  bool opener_works = true;
  // Captures by reference, so the test can make the opener fail halfway through by flipping
  // opener_works.
  auto previous = tess::shell::set_launcher([&](const std::vector<std::string>& argv) {
    launched.push_back(argv);
    return opener_works;
  });
  auto registry = vorn::com::details::make_value<vorn::services::ServicesImpl>();
  vorn::services::process_services = registry.get();
  std::vector<std::string> asked;
  std::vector<std::u16string> unopened;
  auto handle = registry->register_service(
      online_help_service,
      [&](void* request, void*) {
        asked.emplace_back(static_cast<const help_request*>(request)->topic);
        unopened.push_back(static_cast<const help_request*>(request)->unopened_page);
        return false;
      },
      true);

  const std::u16string help_file = u"/opt/tessaline/zentrad.help";
  // No redirect.html exists yet, so nothing is launched and the service gets the topic as raw
  // UTF-8, without escapes.
  show_help_topic(help_file, "Réglages ~ñ/a");
  EXPECT_TRUE(launched.empty());
  EXPECT_EQ(asked, std::vector<std::string>{"Réglages ~ñ/a"});

  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the next call looks for it.
  std::ofstream(root / "help" / "zentrad" / "redirect.html") << "x";
  show_help_topic(help_file, "General Settings");
  ASSERT_EQ(launched.size(), 1u);
  // In the file URL the topic becomes the fragment, with its space escaped as %20.
  EXPECT_EQ(launched[0].back(), "file://" + std::filesystem::canonical(root).string() +
                                    "/help/zentrad/redirect.html#General%20Settings");
  EXPECT_EQ(asked.size(), 1u);
  // The page is there but no program opened it: the online service gets its path with the topic.
  opener_works = false;
  show_help_topic(help_file, "General Settings");
  // The first entry is empty because the first request found no page. The second is a plain path
  // with the unescaped topic, not a file URL.
  EXPECT_EQ(unopened,
            (std::vector<std::u16string>{
                u"", std::filesystem::canonical(root / "help" / "zentrad" / "redirect.html").u16string() +
                         u"#General Settings"}));

  const online_help site{u"https://docs.example.org/", u"vuvurizo", nullptr};
  // The topic has to stay one path segment, so its slash becomes %2F. Other characters are escaped
  // per UTF-8 byte (é is C3 A9, giving %C3%A9), while the tilde is left as it is.
  EXPECT_EQ(online_help_address(site, "Réglages ~ñ/a"),
            u"https://docs.example.org/online-doc/vuvurizo/R%C3%A9glages%20~%C3%B1%2Fa");

  registry->unregister_service(handle);
  vorn::services::process_services = nullptr;
  // The test launcher refers to locals of this test, so it must be replaced before they go.
  tess::shell::set_launcher(previous);
  tess::shell::set_help_folder({});
  std::filesystem::remove_all(root);
}

// The opener is not waited for: when it fails later, the online service is asked then, from
// the message loop, with the local page that did not open.
TEST(HelpTopics, AnOpenerThatFailsLaterAsksTheOnlineServiceThen) {
  namespace fs = std::filesystem;
  const auto root = fs::temp_directory_path() / ("tess_help_late_" + std::to_string(getpid()));
  fs::create_directories(root / "help" / "zentrad");
  fs::create_directories(root / "bin");
  std::ofstream(root / "help" / "zentrad" / "redirect.html") << "x";
  // This opener starts normally and then exits with 3, so the failure shows only in its exit
  // status, after the launch.
  std::ofstream(root / "bin" / "xdg-open") << "#!/bin/sh\nexit 3\n";
  fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The script's folder goes first, so it is found ahead of an installed xdg-open.
  setenv("PATH", ((root / "bin").string() + ":" + saved_path).c_str(), 1);
  tess::shell::set_help_folder(root / "help");
  auto previous = tess::shell::set_launcher({});
  auto registry = vorn::com::details::make_value<vorn::services::ServicesImpl>();
  vorn::services::process_services = registry.get();
  std::vector<std::u16string> unopened;
  auto handle = registry->register_service(
      online_help_service,
      [&](void* request, void*) {
        unopened.push_back(static_cast<const help_request*>(request)->unopened_page);
        return false;
      },
      true);

  show_help_topic(u"/opt/tessaline/zentrad.help", "Languages");
  EXPECT_TRUE(unopened.empty());  // not waited for
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // The failure is reported from a dispatched message, so without this pump the vector would stay
  // empty until the deadline. The short sleep keeps the loop from spinning.
  while (unopened.empty() && std::chrono::steady_clock::now() < deadline) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(unopened,
            std::vector<std::u16string>{
                fs::canonical(root / "help" / "zentrad" / "redirect.html").u16string() + u"#Languages"});

  registry->unregister_service(handle);
  vorn::services::process_services = nullptr;
  tess::shell::set_launcher(previous);
  tess::shell::set_help_folder({});
  setenv("PATH", saved_path.c_str(), 1);
  fs::remove_all(root);
}

}  // namespace
