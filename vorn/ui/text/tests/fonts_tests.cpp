/*
 * Tests the DirectWrite side of fonts taken from module resources, and the text format derived
 * from the system font settings. A stream serves byte ranges, the loaders turn a key into a stream
 * or an enumerator, and load_font_collection makes the icon collection available through
 * get_icon_font_collection. The icon test works through the global process_services, which has to
 * be set first and reset before its object goes away.
 */
#include <gtest/gtest.h>

#include "platform/base/module.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/windows.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/ui/host/d2dsupport.hpp"
#include "vorn/ui/text/fonts.hpp"

namespace {

using namespace vorn::ui;

TEST(FontFileStream, ReadsOnlyInsideTheResource) {
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  auto stream = vorn::com::details::make_value<details::font_file_stream>(bytes, 4);
  const void* start = nullptr;
  void* context = nullptr;
  struct row {
    UINT64 offset, size;
    HRESULT expected;
  };
  // The last two rows wrap in 64 bits: 1 + (2^64 - 1) is 0 and (2^64 - 1) + 2 is 1, so comparing
  // the plain sum with the length 4 would accept them. An empty range right at the end, 4 + 0, is
  // allowed.
  for (const row& r : {row{3, 1, S_OK}, row{4, 1, E_INVALIDARG}, row{0, 4, S_OK}, row{4, 0, S_OK},
                       row{1, ~UINT64(0), E_INVALIDARG}, row{~UINT64(0), 2, E_INVALIDARG}}) {
    EXPECT_EQ(stream->ReadFileFragment(&start, r.offset, r.size, &context), r.expected)
        << r.offset << "+" << r.size;
  }
  stream->ReadFileFragment(&start, 3, 1, &context);
  EXPECT_EQ(*static_cast<const std::uint8_t*>(start), 4);
}

TEST(FontCollectionLoader, RejectsKeysOfAnotherSize) {
  auto loader = vorn::com::details::make_value<details::font_collection_loader>();
  IDWriteFontFileEnumerator* e = nullptr;
  std::uint64_t short_key = 0;
  EXPECT_EQ(loader->CreateEnumeratorFromKey(nullptr, &short_key, 8, &e), E_INVALIDARG);
  auto file_loader = vorn::com::details::make_value<details::font_file_loader>();
  IDWriteFontFileStream* s = nullptr;
  EXPECT_EQ(file_loader->CreateStreamFromKey(&short_key, 8, &s), E_INVALIDARG);
  // This key has the right size, so the call gets as far as looking up resource 999, and the error
  // changes from a bad argument to a missing file.
  details::font_key missing{GetModuleHandleW(nullptr), MAKEINTRESOURCEW(999)};
  EXPECT_EQ(file_loader->CreateStreamFromKey(&missing, sizeof missing, &s), DWRITE_E_FILENOTFOUND);
}

TEST(IconFont, IsPublishedWithItsFactoryAndUsedByTheControls) {
  auto services = vorn::com::details::make_value<vorn::services::ServicesImpl>();
  vorn::services::process_services = services.get();
  EXPECT_FALSE(get_icon_font_collection());  // nothing published yet: the shared factory
  // Holding this reference keeps the first factory alive, so a later one cannot reuse its address
  // and the pointer comparison below means something.
  auto shared = vorn::d2d::get_dwrite_factory(true);
  load_font_collection(GetModuleHandleW(nullptr));
  auto collection = get_icon_font_collection();
  ASSERT_TRUE(collection);
  UINT32 index = 0;
  BOOL exists = FALSE;
  collection->FindFamilyName(u"Fluent", &index, &exists);
  EXPECT_TRUE(exists);
  auto published = vorn::d2d::get_dwrite_factory(true);
  EXPECT_NE(published.get(), shared.get());
  vorn::services::process_services->clear();
  vorn::services::process_services = nullptr;
}

TEST(SystemFontFormat, FollowsTheWindowDpi) {
  tess::headless::reset();
  // One monitor at 144 DPI, set before the window is created so that the window takes its DPI from
  // it.
  tess::headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 144}});
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"tess.test.fonts";
  RegisterClassExW(&wc);
  HWND w =
      CreateWindowExW(0, u"tess.test.fonts", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  NONCLIENTMETRICSW m{};
  SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0, 144);
  LOGFONTW chosen{};
  auto format = create_system_font_format(
      w, {&NONCLIENTMETRICSW::lfMessageFont, vorn::d2d::get_dwrite_factory(false), 1.5f, &chosen});
  ASSERT_TRUE(format);
  EXPECT_EQ(chosen.lfHeight, m.lfMessageFont.lfHeight);
  // A negative lfHeight is a character height in pixels. With -18, for example, 18 * 96 / 144 is
  // 12 DIPs, and the factor 1.5 makes 18; the LOGFONT handed back stays unscaled.
  EXPECT_FLOAT_EQ(format->GetFontSize(), float(-m.lfMessageFont.lfHeight) * 96.0f / 144.0f * 1.5f);
  const auto [cx, cy] = small_icon_size_for_window(w);
  EXPECT_EQ(cx, GetSystemMetricsForDpi(SM_CXSMICON, 144));
  EXPECT_EQ(cy, GetSystemMetricsForDpi(SM_CYSMICON, 144));
  DestroyWindow(w);
  tess::headless::reset();
}

}  // namespace
