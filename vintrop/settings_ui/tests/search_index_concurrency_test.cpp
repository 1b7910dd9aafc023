// The index build on the thread pool: many pages harvested in parallel while the calling
// thread, which owns windows of its own, blocks in the wait without taking messages.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/comctl/common_controls.hpp"
#include "platform/window/headless.hpp"
#include "vintrop/settings_ui/search_index.hpp"
#include "vintrop/settings_ui/tests/fake_pages.hpp"

namespace {

using namespace settings_test;

TEST(SearchIndexConcurrency, HarvestsInParallelWhileTheUiThreadWaitsWithoutPumping) {
  tess::headless::reset();
  INITCOMMONCONTROLSEX init;
  init.dwICC = ICC_WIN95_CLASSES;
  ASSERT_TRUE(InitCommonControlsEx(&init));
  HWND ui_window = CreateWindowExW(0, u"Static", u"ui", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                   nullptr, nullptr);
  page_factory factory;
  factory.specs.clear();
  static const char16_t* ids[] = {u"p0", u"p1", u"p2",  u"p3",  u"p4",  u"p5",  u"p6",  u"p7",
                                  u"p8", u"p9", u"p10", u"p11", u"p12", u"p13", u"p14", u"p15"};
  for (int i = 0; i < 16; ++i)
    factory.specs.push_back({ids[i],
                             "g",
                             1,
                             u"Page " + tess::utf8_to_utf16(std::to_string(i)),
                             {u"shared words here", u"unique" + tess::utf8_to_utf16(std::to_string(i))}});
  for (int round = 0; round < 3; ++round) {
    vorn::settings::search_index index;
    index.start("en", factory.source());
    index.await();
    EXPECT_EQ(index.query(u"shared").size(), 16u);
    EXPECT_EQ(index.query(u"unique3"), (std::vector<std::u16string>{u"Page 3"}));
    for (std::size_t p = 0; p < 16; ++p) EXPECT_EQ(index.count_of("share", p), 1) << p;
  }
  // The process index: a second start waits for the first build.
  vorn::settings::await_search_index();
  DestroyWindow(ui_window);
}

}  // namespace
