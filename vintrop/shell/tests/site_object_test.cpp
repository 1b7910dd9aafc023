// The main window as one COM object: its identities, its interface table and IAggregator.
#include <gtest/gtest.h>

#include "vintrop/shell/tests/shell_fixture.hpp"

namespace shell_test {
namespace {

using vorn::com::details::com_ptr;

struct SiteObjectTest : shell_fixture {
  void SetUp() override {
    shell_fixture::SetUp();
    make_window();
    window->Remove(log->primary_unknown());
  }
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
};

constexpr IID ISiteIid = make_guid("{BA8D7870-B0FC-485B-9582-F632BA8FBE27}");

TEST_F(SiteObjectTest, InterfacePairsShareOnePointerAndIUnknownIsTheCommandSite) {
  EXPECT_EQ(query(vorn::IActivator::iid), query(vorn::IActivator2::iid));
  EXPECT_EQ(query(vorn::commands::ICommandSiteEx::iid), query(vorn::commands::ICommandSiteCustomize::iid));
  void* site = query(vorn::commands::ICommandSiteEx::iid);
  ASSERT_NE(site, nullptr);
  for (IID from : {vorn::IActivator::iid, IAggregator::iid, vorn::commands::ICommandSiteEx::iid}) {
    auto* part = static_cast<IUnknown*>(query(from));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(query(IID_IUnknown, part), site);
  }
}

TEST_F(SiteObjectTest, TableIsSortedAndEveryIdentifierIsFound) {
  for (const auto& entry : vintrop::shell::interface_table)
    EXPECT_EQ(vintrop::shell::find_interface_entry(entry.iid), &entry);
  EXPECT_EQ(vintrop::shell::find_interface_entry(make_guid("{00000000-0000-0000-0000-0000000000AA}")),
            nullptr);
}

// An object that answers one identifier with an interface of its own.
class extra : public vorn::com::details::object<extra, test_extension::ITestLog> {
 public:
  void write(const char*) override {}
};

TEST_F(SiteObjectTest, AggregatedObjectsAnswerWhatTheTableLacksFirstAddedWinning) {
  EXPECT_EQ(query(test_extension::ITestLog::iid), nullptr);
  EXPECT_EQ(query(ISiteIid), nullptr);  // a part that is not composed answers nothing

  auto first = vorn::com::details::make_value<extra>();
  auto second = vorn::com::details::make_value<extra>();
  window->Add(first->primary_unknown());
  window->Add(second->primary_unknown());
  EXPECT_EQ(query(test_extension::ITestLog::iid), static_cast<test_extension::ITestLog*>(first.get()));

  window->Remove(first->primary_unknown());
  EXPECT_EQ(query(test_extension::ITestLog::iid), static_cast<test_extension::ITestLog*>(second.get()));
  const auto count = second->use_count();
  auto never_added = vorn::com::details::make_value<extra>();
  window->Remove(never_added->primary_unknown());
  EXPECT_EQ(second->use_count(), count);

  window->Remove(second->primary_unknown());
  EXPECT_EQ(query(test_extension::ITestLog::iid), nullptr);
  EXPECT_EQ(second->use_count(), 1u);
}

}  // namespace
}  // namespace shell_test
