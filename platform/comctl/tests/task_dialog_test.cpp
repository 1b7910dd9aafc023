// The task dialog run by scripted input: the button and radio button it reports, cancelling,
// the notifications its callback gets, what it refuses, and its pictures light and dark at
// 100 % and 150 %.
#include "platform/comctl/task_dialog.hpp"

#include <functional>
#include <string>
#include <vector>

#include "platform/comctl/tests/comctl_fixture.hpp"
#include "platform/controls/button.hpp"
#include "platform/window/dialogs.hpp"

namespace {

using comctl_test::color_at;
using comctl_test::Fixture;
namespace headless = tess::headless;

// What the callback saw, and the script it runs once the dialog is on the screen.
struct recorder {
  // Message and wParam in order of arrival; for a click the wParam is the id of the button or
  // radio button.
  std::vector<std::pair<UINT, WPARAM>> notifications;
  // TaskDialogIndirect does not return until the dialog is closed, so the input has to come from
  // inside the call. An empty script is skipped.
  std::function<void(HWND)> script;
  HRESULT button_answer = S_OK;  // what TDN_BUTTON_CLICKED returns
  LONG_PTR ex_style_when_constructed = 0;
};

// The data value is the address of the test's recorder. The notification is stored before the
// script runs, so what the script's input sets off is listed after TDN_CREATED.
HRESULT record(HWND dlg, UINT msg, WPARAM wp, LPARAM, LONG_PTR data) {
  auto* r = reinterpret_cast<recorder*>(data);
  r->notifications.emplace_back(msg, wp);
  if (msg == TDN_CREATED && r->script) r->script(dlg);
  if (msg == TDN_BUTTON_CLICKED) {
    // The answer is used once and then falls back to S_OK. With S_FALSE the first click leaves the
    // dialog open and the next one can close it; a lasting S_FALSE would never let a button end
    // it.
    const HRESULT answer = r->button_answer;
    r->button_answer = S_OK;
    return answer;
  }
  return S_OK;
}

const TASKDIALOG_BUTTON choices[] = {{10, u"Always ask"}, {11, u"Send every time"}, {12, u"Never send"}};

// The result holds the address of r, so the recorder must outlive the dialog call. The default
// flag allows cancelling; a test passes 0 to forbid it.
TASKDIALOGCONFIG question(recorder& r, DWORD flags = TDF_ALLOW_DIALOG_CANCELLATION) {
  TASKDIALOGCONFIG c;
  c.dwFlags = flags;
  c.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON;
  c.pszWindowTitle = u"Example Crash Reporting";
  c.pszMainIcon = TD_WARNING_ICON;
  c.pszMainInstruction = u"Example has recently crashed.";
  c.pszContent = u"A crash dump has been collected.\r\n\nDo you want to send it?";
  c.cRadioButtons = 3;
  c.pRadioButtons = choices;
  c.nDefaultRadioButton = 10;
  c.pfCallback = record;
  c.lpCallbackData = reinterpret_cast<LONG_PTR>(&r);
  return c;
}

// The caption must match in full, with its ampersand, as in "&No". Radio buttons have the window
// class Button too, so they are found the same way.
HWND child_with_text(HWND dlg, const char16_t* text) { return FindWindowExW(dlg, nullptr, u"Button", text); }

// The result is in screen coordinates, as GetWindowRect gives them.
POINT centre_of(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A failed ASSERT leaves just this function, so the calling script carries on with its next step.
void click(HWND dlg, const char16_t* text) {
  HWND control = child_with_text(dlg, text);
  ASSERT_NE(control, nullptr) << "no button";
  headless::click(headless::button::left, centre_of(control));
}

class TaskDialog : public Fixture {};

TEST_F(TaskDialog, ReportsTheButtonAndTheRadioButtonTheUserChose) {
  struct step_case {
    const char* name;
    std::function<void(HWND)> script;
    int button;
    int radio;
  };
  // The expected radio id is the one clicked last, or the default 10 when the script clicks none.
  // Cancelling also reports it: Escape after "Never send" gives IDCANCEL and 12.
  const step_case cases[] = {
      {"Enter takes the defaults", [](HWND) { headless::key_press(VK_RETURN); }, IDYES, 10},
      {"a radio button, then No",
       [](HWND d) {
         click(d, u"Send every time");
         click(d, u"&No");
       },
       IDNO, 11},
      {"the last radio button, then Yes",
       [](HWND d) {
         click(d, u"Never send");
         click(d, u"&Yes");
       },
       IDYES, 12},
      {"Escape cancels and keeps the radio button",
       [](HWND d) {
         click(d, u"Never send");
         headless::key_press(VK_ESCAPE);
       },
       IDCANCEL, 12},
      {"the close box cancels", [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }, IDCANCEL, 10},
  };
  for (const auto& c : cases) {
    recorder r;
    r.script = c.script;
    const TASKDIALOGCONFIG config = question(r);
    // The starting values match no expected result, so a variable the call did not write fails the
    // test. TRUE does the same for the verification flag, which must come back FALSE.
    int button = -1, radio = -1;
    BOOL verified = TRUE;
    EXPECT_EQ(TaskDialogIndirect(&config, &button, &radio, &verified), S_OK) << c.name;
    EXPECT_EQ(button, c.button) << c.name;
    EXPECT_EQ(radio, c.radio) << c.name;
    EXPECT_EQ(verified, FALSE) << c.name;
  }
}

TEST_F(TaskDialog, EscapeDoesNothingWhenCancellingIsNotAllowed) {
  recorder r;
  // Escape and the close message must both have no effect. The click on No then ends the dialog
  // and shows that it was still open, as a cancel would have reported IDCANCEL.
  r.script = [](HWND d) {
    headless::key_press(VK_ESCAPE);
    PostMessageW(d, WM_CLOSE, 0, 0);
    click(d, u"&No");
  };
  const TASKDIALOGCONFIG config = question(r, 0);
  int button = 0;
  ASSERT_EQ(TaskDialogIndirect(&config, &button, nullptr, nullptr), S_OK);
  EXPECT_EQ(button, IDNO);
}

TEST_F(TaskDialog, TheCallbackHearsEachStepAndCanKeepTheDialogOpen) {
  recorder r;
  r.button_answer = S_FALSE;  // the first Yes is refused
  r.script = [&r](HWND d) {
    r.ex_style_when_constructed = GetWindowLongPtrW(d, GWL_EXSTYLE);
    click(d, u"Send every time");
    click(d, u"&Yes");
    click(d, u"&No");
  };
  const TASKDIALOGCONFIG config = question(r);
  int button = 0, radio = 0;
  ASSERT_EQ(TaskDialogIndirect(&config, &button, &radio, nullptr), S_OK);
  EXPECT_EQ(button, IDNO);
  EXPECT_EQ(radio, 11);
  // The refused Yes is listed like the accepted No, since the callback is asked before the dialog
  // closes. Checking the default radio button at the start sends no notification; the 11 comes
  // from the click.
  const std::vector<std::pair<UINT, WPARAM>> expected{
      {TDN_DIALOG_CONSTRUCTED, 0}, {TDN_CREATED, 0},           {TDN_RADIO_BUTTON_CLICKED, 11},
      {TDN_BUTTON_CLICKED, IDYES}, {TDN_BUTTON_CLICKED, IDNO}, {TDN_DESTROYED, 0}};
  EXPECT_EQ(r.notifications, expected);
}

TEST_F(TaskDialog, TheDefaultRadioButtonIsCheckedAndAnUnknownOneChecksTheFirst) {
  // Each pair is the id asked for and the id that must come back. No radio button has the id 99,
  // so the first one, 10, is checked.
  for (const auto& [wanted, checked] : {std::pair{12, 12}, std::pair{11, 11}, std::pair{99, 10}}) {
    recorder r;
    r.script = [](HWND) { headless::key_press(VK_RETURN); };
    TASKDIALOGCONFIG config = question(r);
    config.nDefaultRadioButton = wanted;
    int radio = 0;
    ASSERT_EQ(TaskDialogIndirect(&config, nullptr, &radio, nullptr), S_OK);
    EXPECT_EQ(radio, checked) << wanted;
  }
}

TEST_F(TaskDialog, TheDefaultButtonTakesTheFocusSoSpaceClicksIt) {
  // With 0 no default is named and Yes takes the focus. IDCANCEL is not among the dialog's
  // buttons, so it ends at Yes as well.
  for (const auto& [wanted, clicked] :
       {std::pair{0, IDYES}, std::pair{IDNO, IDNO}, std::pair{IDCANCEL, IDYES}}) {
    recorder r;
    // Space presses the control that has the focus, so the reported button tells where the focus
    // was.
    r.script = [](HWND) { headless::key_press(VK_SPACE); };
    TASKDIALOGCONFIG config = question(r);
    config.nDefaultButton = wanted;
    int button = 0;
    ASSERT_EQ(TaskDialogIndirect(&config, &button, nullptr, nullptr), S_OK);
    EXPECT_EQ(button, clicked) << wanted;
  }
}

TEST_F(TaskDialog, TheOwnerIsDisabledWhileItAsks) {
  HWND owner = host({100, 100, 500, 400}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  recorder r;
  // Starts as true, so the test also fails if the script never runs.
  bool owner_enabled_meanwhile = true;
  r.script = [&](HWND) {
    // The state has to be read from inside the script, since the owner is enabled again by the
    // time the call returns.
    owner_enabled_meanwhile = IsWindowEnabled(owner) != FALSE;
    headless::key_press(VK_RETURN);
  };
  TASKDIALOGCONFIG config = question(r);
  config.hwndParent = owner;
  ASSERT_EQ(TaskDialogIndirect(&config, nullptr, nullptr, nullptr), S_OK);
  EXPECT_FALSE(owner_enabled_meanwhile);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(TaskDialog, RefusesWhatItCannotShowBeforeAnyWindowAppears) {
  recorder r;
  const TASKDIALOG_BUTTON custom[] = {{100, u"Custom"}};
  struct refusal {
    const char* name;
    // Each change spoils a single aspect of a configuration that is otherwise accepted, so the
    // error can be put down to that change.
    std::function<void(TASKDIALOGCONFIG&)> change;
    HRESULT result;
  };
  const refusal cases[] = {
      {"wrong size", [](TASKDIALOGCONFIG& c) { c.cbSize = 8; }, E_INVALIDARG},
      {"verification", [](TASKDIALOGCONFIG& c) { c.pszVerificationText = u"Remember"; }, E_NOTIMPL},
      {"expanded text", [](TASKDIALOGCONFIG& c) { c.pszExpandedInformation = u"More"; }, E_NOTIMPL},
      {"footer", [](TASKDIALOGCONFIG& c) { c.pszFooter = u"Footer"; }, E_NOTIMPL},
      {"custom buttons",
       [&](TASKDIALOGCONFIG& c) {
         c.cButtons = 1;
         c.pButtons = custom;
       },
       E_NOTIMPL},
      {"another flag", [](TASKDIALOGCONFIG& c) { c.dwFlags |= 0x0001; }, E_NOTIMPL},
      {"another icon",
       [](TASKDIALOGCONFIG& c) { c.pszMainIcon = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0xFFFE)); },
       E_NOTIMPL},
      {"radio buttons without their list", [](TASKDIALOGCONFIG& c) { c.pRadioButtons = nullptr; }, E_NOTIMPL},
  };
  for (const auto& c : cases) {
    TASKDIALOGCONFIG config = question(r);
    c.change(config);
    // Both start at 5 to show that a refusal also resets the results to 0.
    int button = 5, radio = 5;
    EXPECT_EQ(TaskDialogIndirect(&config, &button, &radio, nullptr), c.result) << c.name;
    EXPECT_EQ(button, 0) << c.name;
    EXPECT_EQ(radio, 0) << c.name;
  }
  EXPECT_EQ(TaskDialogIndirect(nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
  // One recorder serves all the cases, so an empty list means that no refused call got as far as
  // its first notification.
  EXPECT_TRUE(r.notifications.empty());
}

TEST_F(TaskDialog, PicturesLightAndDarkAt100And150Percent) {
  struct variant {
    bool dark;
    UINT dpi;
  };
  for (const variant v : {variant{false, 96}, variant{true, 96}, variant{false, 144}, variant{true, 144}}) {
    headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, v.dpi}});
    tess::set_system_appearance({v.dark, false, RGB(0, 120, 215)});
    recorder r;
    // The picture is taken in the script because the dialog's window exists only while the call
    // runs. Pending work is finished first so that the dialog is painted.
    r.script = [&](HWND d) {
      headless::run_until_idle();
      const std::string name = std::string(TESS_TEST_OUTPUT_DIR) + "/task_dialog_" +
                               (v.dark ? "dark" : "light") + "_" + std::to_string(v.dpi * 100 / 96) + ".png";
      EXPECT_TRUE(headless::save_png(d, name));
      cairo_surface_t* shot = headless::snapshot(d);
      ASSERT_NE(shot, nullptr);
      // The content area under the title and the button band at the bottom.
      RECT client{}, window{};
      GetClientRect(d, &client);
      GetWindowRect(d, &window);
      POINT origin{0, 0};
      ClientToScreen(d, &origin);
      // The snapshot starts at the window's corner, frame and title included. This offset leads
      // from there to the client area that the probes count from.
      const int ox = origin.x - window.left, oy = origin.y - window.top;
      const COLORREF content = color_at(shot, ox + 3, oy + 3);
      // A client rectangle starts at 0, so its bottom is the client height and the probe lies 3
      // pixels above the lower edge.
      const COLORREF band = color_at(shot, ox + 3, oy + client.bottom - 3);
      EXPECT_EQ(content, v.dark ? RGB(0x2B, 0x2B, 0x2B) : RGB(0xFF, 0xFF, 0xFF)) << name;
      EXPECT_EQ(band, v.dark ? RGB(0x20, 0x20, 0x20) : RGB(0xF0, 0xF0, 0xF0)) << name;
      // The warning icon's yellow inside the icon's place, beside its exclamation mark.
      const auto px = [&](int dips) { return dips * static_cast<int>(v.dpi) / 96; };
      // The icon's place begins 14 in from the client corner, and the probe is 10 right and 24
      // down within it. At 150 % that is 36 and 57 pixels from the corner.
      EXPECT_EQ(color_at(shot, ox + px(14 + 10), oy + px(14 + 24)), RGB(0xFC, 0xD1, 0x16)) << name;
      cairo_surface_destroy(shot);
      // Enter takes the default button and closes the dialog; without it the call below would not
      // return.
      headless::key_press(VK_RETURN);
    };
    const TASKDIALOGCONFIG config = question(r);
    ASSERT_EQ(TaskDialogIndirect(&config, nullptr, nullptr, nullptr), S_OK);
  }
}

}  // namespace
