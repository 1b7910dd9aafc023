// Documents through the main window's document site: File > Open follows the document objects'
// file types, and the recent documents are kept newest first, capped by "documentsToRemember",
// shown and reopened from the File menu, and saved and loaded back with the settings.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/com_ptr.hpp"
#include "platform/gfx/icon.hpp"
#include "vintrop/shell/tests/shell_fixture.hpp"
// After the fixture: the main window orders the vector site's headers first.
#include "vintrop/commands/menu_items.hpp"
#include "vintrop/sites/general/document_site.hpp"
#include "vorn/core/settings/general_props.hpp"

namespace shell_test {
namespace {

using vorn::commands::make_command_id;

class document_object : public vorn::com::details::object<document_object, IDocumentObject> {
 public:
  document_object(std::vector<file_type> types, bool takes) : types_(std::move(types)), takes_(takes) {}
  bool open_document(IDocumentSite*, std::u16string_view path, std::int32_t type_index) override {
    opened.push_back(std::u16string(path) + u"|" + std::u16string(1, char16_t(u'0' + type_index)));
    return takes_;
  }
  void add_file_types(std::vector<file_type>& out) override {
    out.insert(out.end(), types_.begin(), types_.end());
  }
  std::vector<std::u16string> opened;

 private:
  std::vector<file_type> types_;
  bool takes_;
};

struct DocumentsTest : shell_fixture {
  tess::com_ptr<IDocumentSite> site() {
    tess::com_ptr<IDocumentSite> docs;
    window->QueryInterface(IDocumentSite::iid, reinterpret_cast<void**>(docs.put()));
    return docs;
  }
  std::vector<vorn::menu::item> file_menu() {
    std::vector<vorn::menu::item> items;
    for (auto& i : vorn::commands::get_items(
             vorn::commands::shown_entries(*window->GetCommandList(make_command_id(u"MenuFile"), false, 0))))
      if (i) items.push_back(std::move(*i));
    return items;
  }
  // The texts of the recent-file items of the File menu, in order.
  std::vector<std::u16string> recent_items() {
    std::vector<std::u16string> texts;
    for (const auto& i : file_menu())
      if (vorn::commands::command_name(i.id).starts_with(u"FileRecent")) texts.push_back(i.text);
    return texts;
  }
  std::optional<vorn::menu::item> file_menu_item(std::u16string_view command) {
    for (auto& i : file_menu())
      if (i.id == make_command_id(command)) return std::move(i);
    return std::nullopt;
  }
  bool open_enabled() {
    const auto open = file_menu_item(u"FileOpen");
    return open && !open->has(vorn::menu::item_flags::disabled);
  }
  // Closes the window (its settings are saved) and starts again on a fresh record.
  void restart() {
    SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
    ASSERT_EQ(window->hwnd(), nullptr);
    drain_quit();
    loop.reset();
    window->Release();
    window = nullptr;
    store.root() = vorn::settings::root_component();
    store.root().locationType = vorn::settings::location_portable;
    open();
    pump();
  }
};

TEST_F(DocumentsTest, FileOpenIsEnabledOnlyWhileADocumentObjectOffersFileTypes) {
  open();
  pump();
  ASSERT_TRUE(file_menu_item(u"FileOpen"));
  EXPECT_FALSE(open_enabled());
  auto untyped = vorn::com::details::make_value<document_object>(std::vector<file_type>{}, false);
  auto text =
      vorn::com::details::make_value<document_object>(std::vector<file_type>{{u"Text", u"*.txt"}}, true);
  site()->add_document(untyped.get());
  EXPECT_FALSE(open_enabled());
  site()->add_document(text.get());
  EXPECT_TRUE(open_enabled());
  site()->remove_document(text.get());
  EXPECT_FALSE(open_enabled());
  site()->remove_document(untyped.get());
}

TEST_F(DocumentsTest, RecentDocumentsGoFirstAreCappedAndReopenFromTheFileMenu) {
  open();
  pump();
  vorn::settings::general_settings->documentsToRemember = 3;
  auto docs = site();
  EXPECT_TRUE(recent_items().empty());
  for (const char16_t* path : {u"/a", u"/b", u"/c"}) docs->add_to_recent_documents(path, 1, owned_icon());
  EXPECT_EQ(recent_items(), (std::vector<std::u16string>{u"&1 /c", u"&2 /b", u"&3 /a"}));
  docs->add_to_recent_documents(u"/a", 1, owned_icon());  // listed: moves up, nothing dropped
  EXPECT_EQ(recent_items(), (std::vector<std::u16string>{u"&1 /a", u"&2 /c", u"&3 /b"}));
  docs->add_to_recent_documents(u"/a", 2, owned_icon());  // another kind of document: a new entry
  EXPECT_EQ(recent_items(), (std::vector<std::u16string>{u"&1 /a", u"&2 /a", u"&3 /c"}));

  // Chosen from the menu, the document is offered with its key until an object takes it.
  auto refuses = vorn::com::details::make_value<document_object>(std::vector<file_type>{}, false);
  auto takes = vorn::com::details::make_value<document_object>(std::vector<file_type>{}, true);
  auto never_asked = vorn::com::details::make_value<document_object>(std::vector<file_type>{}, true);
  for (auto* d : {refuses.get(), takes.get(), never_asked.get()}) docs->add_document(d);
  SendMessageW(window->hwnd(), WM_COMMAND, make_command_id(u"FileRecent2"), 0);
  EXPECT_EQ(refuses->opened, std::vector<std::u16string>{u"/a|1"});
  EXPECT_EQ(takes->opened, std::vector<std::u16string>{u"/a|1"});
  EXPECT_TRUE(never_asked->opened.empty());

  // A smaller setting drops the oldest at the next addition.
  vorn::settings::general_settings->documentsToRemember = 1;
  docs->add_to_recent_documents(u"/d", 1, owned_icon());
  EXPECT_EQ(recent_items(), std::vector<std::u16string>{u"&1 /d"});
}

TEST_F(DocumentsTest, RecentDocumentsAndTheirIconsAreSavedAndLoadedBack) {
  open();
  pump();
  vorn::settings::general_settings->documentsToRemember = 3;
  const std::vector<std::uint32_t> pixels(16 * 16, 0xFF00FF00u);
  site()->add_to_recent_documents(u"/old", 7, owned_icon());
  site()->add_to_recent_documents(u"/with icon", 8, owned_icon(tess::gfx::create_icon(16, 16, pixels)));
  restart();
  EXPECT_EQ(vorn::settings::general_settings->documentsToRemember, 3);
  EXPECT_EQ(recent_items(), (std::vector<std::u16string>{u"&1 /with icon", u"&2 /old"}));
  const auto with_icon = file_menu_item(u"FileRecent1");
  ASSERT_TRUE(with_icon);
  EXPECT_TRUE(std::holds_alternative<HICON>(with_icon->icon));
  // The keys came back too: "/old" with its key is found and moves up, and the first item no
  // longer shows the icon of the document it showed before.
  site()->add_to_recent_documents(u"/old", 7, owned_icon());
  EXPECT_EQ(recent_items(), (std::vector<std::u16string>{u"&1 /old", u"&2 /with icon"}));
  EXPECT_FALSE(std::holds_alternative<HICON>(file_menu_item(u"FileRecent1")->icon));
  EXPECT_TRUE(std::holds_alternative<HICON>(file_menu_item(u"FileRecent2")->icon));
}

}  // namespace
}  // namespace shell_test
