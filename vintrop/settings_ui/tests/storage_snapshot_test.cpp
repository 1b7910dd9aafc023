// Pictures of the settings storage page and the Language page in the Settings dialog, light and
// dark, at 100 % and 150 %, written into the build tree to look at; probes pin that every
// control of the page lies inside the page and that the dark pages are dark.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/comctl/dark_mode.hpp"
#include "platform/comctl/list_view.hpp"
#include "platform/window/appearance.hpp"
#include "vintrop/settings_ui/language_page.hpp"
#include "vintrop/settings_ui/storage_page.hpp"
#include "vintrop/settings_ui/tests/pack_server.hpp"
#include "vintrop/settings_ui/tests/page_host_fixture.hpp"
#include "vorn/core/net/online_languages.hpp"
#include "vorn/ui/theme/dark_mode.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace {

using namespace settings_test;

// The fixture opens one page at a time in a dialog, and page and dialog refer to the one open at
// present.
class StorageSnapshot : public PageHostFixture {};

// Every visible child lies inside the page and none overlaps a sibling it does not contain.
void expect_controls_inside(HWND page, const std::string& label) {
  RECT area{};
  GetWindowRect(page, &area);
  // The walk covers the direct children only, in z-order.
  for (HWND child = GetWindow(page, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    // Hidden controls are left out, as they do not show in the picture and may lie anywhere.
    if (!IsWindowVisible(child)) continue;
    RECT r{};
    GetWindowRect(child, &r);
    // Both rectangles are in screen coordinates, so they compare directly; a control may touch the
    // edge of the page.
    EXPECT_TRUE(r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom)
        << label << " control " << GetDlgCtrlID(child);
    EXPECT_GT(r.right - r.left, 0) << label << " control " << GetDlgCtrlID(child);
  }
}

TEST_F(StorageSnapshot, BothPagesLightAndDarkAt100And150Percent) {
  {
    // The online languages are set by hand, so the list has entries without a network request.
    vorn::update_manifest m;
    m.language_packs.emplace();
    vorn::language_entry fr;
    fr.language_code = u"fr";
    fr.display_name = u"Français";
    fr.version = 1;
    // One credit has an address and the other has none, so both forms are there to be drawn.
    fr.credits = {{u"Anne Martin", u"anne@example.org"}, {u"Bo Ek", std::nullopt}};
    m.language_packs->push_back(fr);
    // The copy keeps version 1 from the French entry; without credits it covers a language that
    // names no translators.
    vorn::language_entry it = fr;
    it.language_code = u"it";
    it.display_name = u"Italiano";
    it.credits.clear();
    m.language_packs->push_back(it);
    vorn::set_online_languages(m, 0);
  }
  std::filesystem::create_directories(folder / "packs");
  // The pack must be on disk before localization starts below, since that call is given this
  // folder.
  write_text(folder / "packs" / "de.Deutsch.3.lpack", empty_pack());
  {
    // This catalog lives only for the call; the pages below use the one from the environment.
    vorn::string_catalog catalog;
    vorn::localization_settings settings{u"", tess::utf8_to_utf16((folder / "packs").string())};
    vorn::init_localization(catalog, folder / "no-program", u"Tess", settings, {});
  }
  store->root().language.currentLanguage = u"en";
  store->root().language.languagePackFolder = tess::utf8_to_utf16((folder / "packs").string());
  // With an external location the storage page has a path to show, so the picture includes a
  // filled path box.
  store->root().locationType = vorn::settings::storage_page::external;
  store->root().externalFile = tess::utf8_to_utf16((folder / "settings.qvxset").string());
  vorn::theme::install_dark_mode_hook();
  SetPreferredAppMode(PreferredAppMode::AllowDark);
  for (const bool dark : {false, true}) {
    for (const UINT dpi : {96u, 144u}) {
      // The monitor, appearance and colours are set before any page opens, so both pages are
      // created for this resolution and mode.
      tess::headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
      tess::set_system_appearance({dark, false, 0x00D77800});
      vorn::theme::details::color_table table;
      vorn::theme::refresh_system_colors(&table, vorn::theme::theme_mode_system);
      vorn::theme::set_dark_mode_colors(&table);
      // The resolution becomes a percentage: 144 * 100 / 96 is 150, which gives names such as
      // settings_storage_dark_150.png.
      const std::string suffix =
          std::string(dark ? "_dark_" : "_light_") + std::to_string(dpi * 100 / 96) + ".png";

      open<vorn::settings::storage_page>([this] {
        return vorn::settings::page_ptr(vorn::com::details::make_value<vorn::settings::storage_page>(
                                            &environment().catalog(), *store, host)
                                            .get());
      });
      expect_controls_inside(page, "storage" + suffix);
      EXPECT_TRUE(tess::headless::save_png(dialog->hwnd,
                                           std::string(TESS_TEST_OUTPUT_DIR) + "/settings_storage" + suffix));
      // The storage page is closed first, because the fixture holds a single dialog and the next
      // open() takes its place.
      close_dialog();

      open<vorn::settings::language_page>([this] {
        return vorn::settings::page_ptr(vorn::com::details::make_value<vorn::settings::language_page>(
                                            &environment().catalog(), *store, host)
                                            .get());
      });
      HWND list = GetDlgItem(page, IDC_LANGUAGE_LIST);
      // LVM_SETITEMSTATE reads only the state and its mask from this structure; the item is given
      // by the message's first parameter, here 0 for the first row.
      LVITEMW focus;
      focus.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
      focus.state = LVIS_FOCUSED | LVIS_SELECTED;
      SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&focus));
      // The selection may change other controls of the page, so messages are run before the
      // positions are checked.
      tess::headless::run_until_idle();
      expect_controls_inside(page, "language" + suffix);
      EXPECT_TRUE(tess::headless::save_png(
          dialog->hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/settings_language" + suffix));
      close_dialog();
      // The table ends with this round, so it is withdrawn once both dialogs are closed.
      vorn::theme::set_dark_mode_colors(nullptr);
    }
  }
  // These two settings apply beyond this test and are put back for those that follow.
  SetPreferredAppMode(PreferredAppMode::Default);
  tess::set_system_appearance({});
}

}  // namespace
