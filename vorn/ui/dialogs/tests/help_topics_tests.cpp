#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/shell_execute.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"

namespace {

using namespace vorn::help;

TEST(HelpTopics, ExtensionIsReplacedOrAppended) {
  struct row {
    std::u16string path, expected;
  };
  const row rows[] = {
      {u"/opt/tessaline/zentrad", u"/opt/tessaline/zentrad.chm"},
      {u"/opt/tessaline/zentrad.bin", u"/opt/tessaline/zentrad.chm"},
      {u"/opt/tess.line/.hidden", u"/opt/tess.line/.hidden.chm"},
      {u"C:\\Program Files\\X\\zentrad.exe", u"C:\\Program Files\\X\\zentrad.chm"},
      {u"/x/..", u"/x/...chm"},
  };
  for (const row& r : rows) EXPECT_EQ(replace_extension(r.path, u"chm"), r.expected);
}

TEST(HelpTopics, RegisteredOverrideIsUsedUnchanged) {
  auto registry = vorn::com::details::make_value<vorn::services::ServicesImpl>();
  vorn::services::process_services = registry.get();
  const bool beside = help_file_path().ends_with(u".chm");
  auto handle = registry->register_service(
      help_file_service,
      [](void*, void* out) {
        *static_cast<std::u16string*>(out) = u"/srv/help/manual.pages";
        return false;
      },
      true);
  EXPECT_TRUE(beside);
  EXPECT_EQ(help_file_path(), u"/srv/help/manual.pages");
  registry->unregister_service(handle);
  vorn::services::process_services = nullptr;
}

TEST(HelpTopics, MissingHelpPagesFallBackToTheEncodedOnlineAddress) {
  std::vector<std::vector<std::string>> launched;
  auto previous = tess::shell::set_launcher([&](const std::vector<std::string>& argv) {
    launched.push_back(argv);
    return true;
  });
  const online_help site{u"https://docs.example.org/", u"vuvurizo", nullptr};
  EXPECT_EQ(online_help_address(site, "General Settings"),
            u"https://docs.example.org/online-doc/vuvurizo/General%20Settings");
  show_help_topic(u"/nonexistent/folder/zentrad.chm", "Réglages ~ñ/a", &site);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].back(), "https://docs.example.org/online-doc/vuvurizo/R%C3%A9glages%20~%C3%B1%2Fa");
  // Without an online site nothing opens.
  show_help_topic(u"/nonexistent/folder/zentrad.chm", "Colors", nullptr);
  EXPECT_EQ(launched.size(), 1u);
  tess::shell::set_launcher(previous);
}

}  // namespace
