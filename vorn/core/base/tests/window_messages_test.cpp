/*
 * Checks the window messages registered at start-up and the dark mode atom: the numbers must
 * differ from each other, and looking a name up again must give the same number.
 */
#include "vorn/core/base/window_messages.hpp"

#include <gtest/gtest.h>

#include <set>

#include "platform/window/atoms.hpp"
#include "platform/window/messages.hpp"

TEST(WindowMessages, StartUpRegistrationsAreDistinctAndSharedByName) {
  const UINT all[] = {vorn::QVX_WM_PROCESSCOMMAND,   vorn::QVX_WM_WANTKEY,
                      vorn::QVXWM_CLOSEPROGRESS,     vorn::QVXWM_FOCUSPATH,
                      vorn::QVXWM_FOCUSLEAFCHANGE,   vorn::QVZWM_EDITITEM,
                      vorn::QVXWM_UIRETURN,          vorn::QVXTARVEXWM_DELAYEDPROCESSING,
                      vorn::QVXTARVEXWM_CORODELAYED, vorn::QVXWM_GETTOOLBAR};
  // A set drops duplicates, so equal sizes prove that no two messages share a number.
  std::set<UINT> distinct(std::begin(all), std::end(all));
  EXPECT_EQ(distinct.size(), std::size(all));
  for (UINT m : all) {
    // Registered messages lie in 0xC000 to 0xFFFF; a failed registration returns 0 and is caught
    // here as well.
    EXPECT_GE(m, 0xC000u);
    EXPECT_LE(m, 0xFFFFu);
  }
  // Another module registering the same name gets the same number.
  EXPECT_EQ(RegisterWindowMessageW(u"QVX_WM_PROCESSCOMMAND"), vorn::QVX_WM_PROCESSCOMMAND);
  EXPECT_EQ(RegisterWindowMessageW(u"QVXWM_UIRETURN"), vorn::QVXWM_UIRETURN);
  EXPECT_NE(vorn::dark_mode_atom, 0);
  EXPECT_EQ(FindAtomW(u"QVX dark mode"), vorn::dark_mode_atom);
}
