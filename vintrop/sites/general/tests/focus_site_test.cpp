#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "vintrop/sites/general/focus_site_impl.hpp"
#include "vintrop/sites/general/tests/fake_owner.hpp"
#include "vorn/core/base/com/value.hpp"

using namespace sites_test;
using vorn::QVXWM_FOCUSLEAFCHANGE;
using vorn::QVXWM_FOCUSPATH;

namespace {

class owner_impl : public vorn::com::details::object<owner_impl, vorn::focus::focus_site_impl<owner_impl>> {
 public:
  owner_impl& sites() { return *this; }  // its own site context
  void site_post_deferred(std::function<void()> call) { deferred.push_back(std::move(call)); }
  void run_deferred() {
    auto calls = std::move(deferred);
    for (auto& call : calls) call();
  }
  std::vector<std::function<void()>> deferred;
};
using owner = vorn::com::details::value_on_stack<owner_impl>;

// main -> P -> {A, B}; main -> Q -> C
struct focus_site_test : headless_fixture {
  void SetUp() override {
    headless_fixture::SetUp();
    p = child(main);
    a = child(p);
    b = child(p);
    q = child(main);
    c = child(q);
    site.tracker().set_root(main);
  }
  // The focus messages that `focus` posts, once delivered.
  std::vector<received> move_focus(HWND focus) {
    tess::headless::run_until_idle();
    inbox().clear();
    site.tracker().on_focus_changed(focus);
    tess::headless::run_until_idle();
    return inbox();
  }
  static received path(HWND to, WPARAM entered, HWND focus) {
    return {to, QVXWM_FOCUSPATH, entered, reinterpret_cast<LPARAM>(focus)};
  }
  static received leaf(HWND to, HWND focus) {
    return {to, QVXWM_FOCUSLEAFCHANGE, reinterpret_cast<WPARAM>(focus), 0};
  }

  owner site;
  HWND p = nullptr, a = nullptr, b = nullptr, q = nullptr, c = nullptr;
};

}  // namespace

TEST_F(focus_site_test, focus_moves_tell_the_windows_on_both_paths) {
  const struct {
    const char* step;
    HWND focus;
    std::vector<received> expected;
  } steps[] = {
      {"first focus", a, {path(main, 1, a), path(p, 1, a), path(a, 1, a)}},
      {"sibling", b, {path(a, 0, a), path(b, 1, b), leaf(main, b), leaf(p, b)}},
      {"refocus", b, {leaf(main, b), leaf(p, b), leaf(b, b)}},
      {"other branch", c, {path(p, 0, b), path(b, 0, b), path(q, 1, c), path(c, 1, c), leaf(main, c)}},
      {"to the root", main, {path(q, 0, c), path(c, 0, c), leaf(main, main)}},
      {"lost", nullptr, {path(main, 0, main)}},
  };
  for (const auto& s : steps) EXPECT_EQ(move_focus(s.focus), s.expected) << s.step;
}

TEST_F(focus_site_test, focus_path_ends_at_the_root) {
  vorn::focus::IFocusSite& focus_site = site;
  move_focus(c);
  const struct {
    HWND window;
    bool on_path;
  } cases[] = {{c, true}, {q, true}, {main, true}, {p, false}, {a, false}, {nullptr, false}};
  for (const auto& k : cases) EXPECT_EQ(focus_site.is_on_focus_path(k.window), k.on_path) << &k - cases;
  EXPECT_EQ(site.tracker().path(), (std::vector<HWND>{c, q, main}));

  HWND p2 = child(main);
  site.tracker().set_root(p2);  // a root below the top: windows above it are not on the path
  HWND leaf_window = child(p2);
  move_focus(leaf_window);
  EXPECT_EQ(site.tracker().path(), (std::vector<HWND>{leaf_window, p2}));
}

TEST_F(focus_site_test, hook_hands_focus_changes_to_a_deferred_call) {
  site.start_focus_tracking(main);
  SetFocus(a);
  tess::headless::run_until_idle();
  EXPECT_FALSE(site.deferred.empty());
  EXPECT_EQ(site.tracker().focus(), nullptr);  // nothing happens inside WM_SETFOCUS
  inbox().clear();
  site.run_deferred();
  tess::headless::run_until_idle();
  EXPECT_EQ(site.tracker().focus(), a);
  EXPECT_EQ(inbox(), (std::vector<received>{path(main, 1, a), path(p, 1, a), path(a, 1, a)}));

  site.stop_focus_tracking();
  SetFocus(b);
  tess::headless::run_until_idle();
  EXPECT_TRUE(site.deferred.empty());
}
