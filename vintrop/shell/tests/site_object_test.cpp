// The main window as one COM object: its identities, its interface table and IAggregator.
#include <gtest/gtest.h>

#include <set>

#include "vintrop/shell/tests/shell_fixture.hpp"
#include "vintrop/sites/settings/settings_helper_site.hpp"
#include "vorn/core/settings/general_props.hpp"

namespace shell_test {
namespace {

using vorn::com::details::com_ptr;

// These tests ask one main window object for its interfaces and compare the raw pointers that come
// back, and they check the settings and aggregation behaviour behind those interfaces. The fixture
// builds the window without a main_loop and takes out the log object that make_window adds, so
// ITestLog starts unanswered and the aggregation test can supply its own objects. Queries go
// through the window's identity unless a test names another part to start from.
struct SiteObjectTest : shell_fixture {
  void SetUp() override {
    shell_fixture::SetUp();
    make_window();
    window->Remove(log->primary_unknown());
  }
  // Seeds out with a non-null value, so a failing QueryInterface must clear it to pass. On success
  // the reference is released at once: the pointer is good for comparing, and stays valid only
  // because someone else still holds the object.
  void* query(REFIID riid, IUnknown* from = nullptr) {
    void* out = reinterpret_cast<void*>(1);
    IUnknown* source = from ? from : window->identity();
    if (source->QueryInterface(riid, &out) != S_OK) {
      EXPECT_EQ(out, nullptr);
      return nullptr;
    }
    static_cast<IUnknown*>(out)->Release();
    return out;
  }
  // The interface with its reference kept, or null.
  void* query_ref(REFIID riid) {
    void* out = nullptr;
    return window->identity()->QueryInterface(riid, &out) == S_OK ? out : nullptr;
  }
};

TEST_F(SiteObjectTest, InterfacePairsShareOnePointerAndIUnknownIsTheCommandSite) {
  EXPECT_EQ(query(vorn::IActivator::iid), query(vorn::IActivator2::iid));
  EXPECT_EQ(query(ISite::iid), query(ISiteUI::iid));
  EXPECT_EQ(query(vorn::IVectorSite::iid), query(vorn::IVectorSite2::iid));
  EXPECT_EQ(query(vorn::commands::ICommandSiteEx::iid), query(vorn::commands::ICommandSiteCustomize::iid));
  void* site = query(vorn::commands::ICommandSiteEx::iid);
  ASSERT_NE(site, nullptr);
  // The set folds identifiers that share a pointer into one element, so each pair checked above
  // counts once.
  std::set<void*> parts;
  for (const auto& entry : vintrop::shell::interface_table)
    if (void* part = query(entry.iid)) parts.insert(part);
  EXPECT_EQ(parts.size(), 21u);  // one subobject per part
  EXPECT_EQ(query(vorn::nsm::INsmSite::iid), static_cast<vorn::nsm::INsmSite*>(window));
  EXPECT_EQ(query(vorn::settings::ISettingsSite::iid), static_cast<vorn::settings::ISettingsSite*>(window));
  EXPECT_EQ(query(ISettingsHelperSite::iid), static_cast<ISettingsHelperSite*>(window));
  // COM identity rule: whichever part is asked, IUnknown must give the same pointer, here the one
  // that also serves ICommandSiteEx.
  for (void* p : parts) {
    auto* part = static_cast<IUnknown*>(p);
    EXPECT_EQ(query(IID_IUnknown, part), site);
  }
}

TEST_F(SiteObjectTest, TableIsSortedAndEveryIdentifierIsFound) {
  // Compares entry addresses, not identifiers, so a duplicate identifier in the table would fail
  // for one of its two entries.
  for (const auto& entry : vintrop::shell::interface_table)
    EXPECT_EQ(vintrop::shell::find_interface_entry(entry.iid), &entry);
  EXPECT_EQ(vintrop::shell::find_interface_entry(make_guid("{00000000-0000-0000-0000-0000000000AA}")),
            nullptr);
}

TEST_F(SiteObjectTest, TheSettingsSitesWorkOnTheStoresRecord) {
  // adopt takes over the reference that query_ref left counted; a plain copy would add a second
  // one and leak.
  auto nsm = vorn::com::details::com_ptr<vorn::nsm::INsmSite>::adopt(
      static_cast<vorn::nsm::INsmSite*>(query_ref(vorn::nsm::INsmSite::iid)));
  ASSERT_TRUE(nsm);
  auto general = vorn::settings::create_general_props();
  nsm->register_component("Props settings/General", general);
  EXPECT_EQ(store.root().find_item("Props settings/General").get(), general.get());

  auto settings = vorn::com::details::com_ptr<vorn::settings::ISettingsSite>::adopt(
      static_cast<vorn::settings::ISettingsSite*>(query_ref(vorn::settings::ISettingsSite::iid)));
  ASSERT_TRUE(settings);
  // The result must point at the field inside the registered record itself, so a write through it
  // changes the stored setting.
  EXPECT_EQ(settings->find_int_setting("General", "documentsToRemember", "Props settings"),
            &vorn::nsm::details::record_of<vorn::settings::general_props>(*general).documentsToRemember);
  // Whether the dialog can open depends on what earlier tests of this program set up; a
  // queued WM_QUIT ends its modal loop if it does.
  PostQuitMessage(0);
  settings->show_settings_dialog(nullptr, u"Language", false);
  MSG quit;
  // If the dialog never ran, the posted WM_QUIT is still pending and would end a later message
  // loop on this thread.
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  EXPECT_FALSE(vorn::settings::settings_dialog_running());
}

// An object that answers one identifier with an interface of its own.
class extra : public vorn::com::details::object<extra, test_extension::ITestLog> {
 public:
  void write(const char*) override {}
};

TEST_F(SiteObjectTest, AggregatedObjectsAnswerWhatTheTableLacksFirstAddedWinning) {
  EXPECT_EQ(query(test_extension::ITestLog::iid), nullptr);

  auto first = vorn::com::details::make_value<extra>();
  auto second = vorn::com::details::make_value<extra>();
  window->Add(first->primary_unknown());
  window->Add(second->primary_unknown());
  EXPECT_EQ(query(test_extension::ITestLog::iid), static_cast<test_extension::ITestLog*>(first.get()));

  window->Remove(first->primary_unknown());
  EXPECT_EQ(query(test_extension::ITestLog::iid), static_cast<test_extension::ITestLog*>(second.get()));
  // Removing an object that was never added must not disturb the one that is there, so its count
  // is compared before and after.
  const auto count = second->use_count();
  auto never_added = vorn::com::details::make_value<extra>();
  window->Remove(never_added->primary_unknown());
  EXPECT_EQ(second->use_count(), count);

  window->Remove(second->primary_unknown());
  EXPECT_EQ(query(test_extension::ITestLog::iid), nullptr);
  // Only the local pointer is left, which shows that Remove gave back the window's reference.
  EXPECT_EQ(second->use_count(), 1u);
}

}  // namespace
}  // namespace shell_test
