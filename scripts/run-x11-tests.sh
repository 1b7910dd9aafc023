#!/usr/bin/env bash
# Runs the tests labelled x11 under a virtual X server (Xvfb with RandR at 96 DPI): without a
# window manager, with a compositing manager, and under a window manager (openbox); the balloon
# tests also on a server without a 32-bit visual. Usage: scripts/run-x11-tests.sh [build dir]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${1:-build}"
ready=$(mktemp)
plain_ready=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 +extension RANDR -dpi 96 3>"$ready" 2>/dev/null &
server=$!
compositor=""
manager=""
managed_ready=$(mktemp)
cleanup() {
  if [ -n "$compositor" ]; then kill "$compositor" 2>/dev/null || true; fi
  if [ -n "$manager" ]; then kill "$manager" 2>/dev/null || true; fi
  kill "$server" 2>/dev/null || true
  rm -f "$ready" "$plain_ready" "$managed_ready"
}
# Runs ctest on the x11 tests with the given extra arguments and tells how long it took. A test
# that fails is run once more: under a window manager a key typed in the instant after a focus
# change can still reach the program before its activation. A test that fails twice is run a last
# time once the pass is over: under a compositing manager the balloons have stayed unshown for a
# minute, now and then, and then shown again. The failures stay in the log.
run_pass() {
  local started=$SECONDS result=0
  if ! ctest --test-dir "$build" --output-on-failure --timeout 120 --repeat until-pass:2 -L x11 "$@"; then
    echo "x11: the tests that failed, once more at the end of the pass"
    ctest --test-dir "$build" --output-on-failure --timeout 120 --rerun-failed || result=1
  fi
  echo "x11 pass took $((SECONDS - started)) s"
  return "$result"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$ready" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$ready")"
echo "x11 tests on $DISPLAY"
# One at a time: the tests share the pointer, the keyboard focus and the layout.
status=0
# The tests in a Wayland session of their own (weston with Xwayland) run in this pass alone.
own_sessions='OnWayland'
run_pass || status=1
# Layered windows on a server without a 32-bit visual (no Composite, as some VNC servers):
# the balloons are cut to their shape there.
Xvfb -displayfd 4 -nolisten tcp -screen 0 1280x1024x24 +extension RANDR -extension Composite -dpi 96 4>"$plain_ready" 2>/dev/null &
plain_server=$!
for _ in $(seq 50); do [ -s "$plain_ready" ] && break; sleep 0.1; done
echo "x11 balloon tests on :$(head -n1 "$plain_ready") without a 32-bit visual"
DISPLAY=":$(head -n1 "$plain_ready")" ctest --test-dir "$build" --output-on-failure --timeout 120 -L x11 -R "Balloon|CtrlGGoesToALine" || status=1
kill "$plain_server" 2>/dev/null || true
if command -v xcompmgr >/dev/null 2>&1; then
  xcompmgr >/dev/null 2>&1 &
  compositor=$!
  sleep 0.5
  echo "x11 tests on $DISPLAY with a compositing manager"
  # The tests of what a compositor changes: layered and shaped windows, what windows show (their
  # pixels are read back from the compositor's copies), popups, boxes and DPI changes.
  composited='Layered|Balloon|DockingGuides|Snapshot|Cloaked|SlideOut|Switcher|FloatingPane|Menu|Popup'
  composited+='|DialogsOnX11|QuestionOnX11|Colors|Paint|Background|TheFirstFrame|RunningBox|DarkTheme|DrawsCjk'
  composited+='|LightAndDark|Crash|Dpi|WindowManager'
  run_pass -R "$composited" -E "$own_sessions" || status=1
  kill "$compositor" 2>/dev/null || true
  wait "$compositor" 2>/dev/null || true
  compositor=""
fi
# Under a window manager, as users have one. Left out: the tests that start X servers of their
# own (they choose a window manager there themselves and ran already) and the backend's tests
# that play a window manager's part themselves.
rm -f "$managed_ready"  # made again once openbox manages the screen
openbox --sm-disable --startup "touch $managed_ready" >/dev/null 2>&1 &
manager=$!
for _ in $(seq 100); do [ -e "$managed_ready" ] && break; sleep 0.1; done
echo "x11 tests on $DISPLAY under openbox"
own_servers='PlacementOnX11|CloseOnX11|SettingsUnderAWindowManager|WizardUnderAWindowManager'
own_servers+='|TheWindowManagersCloseEndsTheWizardsWorkingCopy|DialogsOnX11.AboutTheKeyboardMap'
own_servers+='|DockingGuidesOnX11|FloatingPaneOnX11|StalledDisplayOnX11|RunningBoxUnderAWindowManager|ComposeFileOnX11'
playing_the_manager='x11_test.(ShownWindowLooksLikeItsHeadlessSnapshotAndFollowsMoves'
playing_the_manager+='|AWindowSizedTwiceInARowNeverGoesBackToTheFirstSize|AScrolledWindowShowsWhatAFullPaintShows)'
run_pass -E "$own_servers|$own_sessions|$playing_the_manager" || status=1
exit "$status"
