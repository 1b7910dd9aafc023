// The headless fixture of the settings tests: the standalone settings environment (services,
// English catalog, settings record, page factory), the display reset, the dialog memory cleared.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/comctl/tree_view.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/settings_ui/settings_dialog.hpp"
#include "vintrop/settings_ui/standalone_settings.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"

namespace settings_test {

// Gives each test a fresh headless display and a dialog with no remembered page or place, so
// results do not depend on the order of the tests. The environment is the exception: it is built
// on first use and shared by all tests in the process, so changes made to it last. The helpers
// reach the tree through window messages alone, walking from the root by next sibling and first
// child, and they work on any tree view handle.
class SettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tess::headless::reset();
    vorn::settings::forget_settings_dialog_state();
  }
  // Cleared again here, so that nothing is carried into tests outside this fixture.
  void TearDown() override { vorn::settings::forget_settings_dialog_state(); }

  static vorn::settings::standalone_settings& environment() {
    // A local static is constructed at the first call, which SetUp() in this class does not make
    // itself.
    static vorn::settings::standalone_settings one;
    return one;
  }

  // The texts of the tree's items, depth first, children indented by two spaces.
  static std::string tree_outline(HWND tree) {
    std::string out;
    outline(tree, reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)), 0, out);
    return out;
  }

  // Presses a key with the dialog manager of `dialog` in the loop, as a modal loop runs.
  static void press_in_dialog(HWND dialog, int vk, std::vector<int> modifiers = {}) {
    // The key is queued first and the loop then runs until the queue is empty, so the key's
    // effects are complete on return.
    tess::headless::key_press(vk, std::move(modifiers));
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      // The dialog manager gets each message first and handles keys such as Tab itself. What it
      // has handled must not be dispatched again.
      if (!IsDialogMessageW(dialog, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    }
  }

  static HTREEITEM find_item(HWND tree, std::u16string_view text) {
    return find(tree, reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)), text);
  }

 private:
  static std::u16string item_text(HWND tree, HTREEITEM item) {
    // Holds 259 characters and the terminator; a longer item text is cut, and find_item() would
    // not match it in full.
    char16_t buffer[260]{};
    TVITEMW record;
    // The handle flag says that hItem names the item to read.
    record.mask = TVIF_TEXT | TVIF_HANDLE;
    record.hItem = item;
    record.pszText = buffer;
    record.cchTextMax = 260;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record));
    return buffer;
  }
  static void outline(HWND tree, HTREEITEM item, int depth, std::string& out) {
    for (; item != nullptr; item = reinterpret_cast<HTREEITEM>(SendMessageW(
                                tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
      out += std::string(std::size_t(depth) * 2, ' ') + tess::utf16_to_utf8(item_text(tree, item)) + "\n";
      // Children follow their parent directly, one level deeper: Themes at depth 1 gets two
      // spaces. An item without children passes null, and the loop then does not run.
      outline(tree,
              reinterpret_cast<HTREEITEM>(
                  SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))),
              depth + 1, out);
    }
  }
  // Looks at an item, then at everything below it, before its next sibling. The text must match
  // exactly, the first of several equal items wins, and null means there is none.
  static HTREEITEM find(HWND tree, HTREEITEM item, std::u16string_view text) {
    for (; item != nullptr; item = reinterpret_cast<HTREEITEM>(SendMessageW(
                                tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
      if (item_text(tree, item) == text) return item;
      if (HTREEITEM found = find(tree,
                                 reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                                          reinterpret_cast<LPARAM>(item))),
                                 text))
        return found;
    }
    return nullptr;
  }
};

}  // namespace settings_test
