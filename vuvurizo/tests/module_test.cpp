/*
 * Loads the module's shared library through its entry function and uses it as a host would: it
 * queries services, opens sessions on pseudo-terminals and runs commands. The device's side of
 * each pair plays the hardware, so typed text and the line speed can be read back from it. Windows
 * and dialogs run on the headless platform, whose message queue the tests drain themselves. Tests
 * that open a session stop it, close it and remove their client before they shut the component
 * down, and only then drop their references. One test drives the settings dialog alone, without
 * the library.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "platform/base/thread.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/controls.hpp"
#include "platform/window/atoms.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"
#include "quarn/future.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/components/extension_interfaces.hpp"
#include "vintrop/sites/settings/nsm_site.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vuvurizo/module/component.hpp"
#include "vuvurizo/module/rc/settings_dialog.rh"
#include "vuvurizo/module/settings_dialog.hpp"
#include "vuvurizo/sessions/device_path.hpp"
#include "vuvurizo/sessions/new_session_command.hpp"
#include "vuvurizo/sessions/ports_component.hpp"
#include "vuvurizo/sessions/view_menu.hpp"
#include "vuvurizo/tests/test_activator.hpp"

namespace vuvurizo {
namespace {

namespace hl = tess::headless;
using namespace std::chrono_literals;
using vorn::com::details::com_ptr;

// valdrin's client as far as these tests listen: the session started last and the stops.
struct session_client : vorn::com::details::object<session_client, IVuvurizoClient> {
  // Keeps the session past the callback, so a test has to clear it before it lets go of the
  // module.
  com_ptr<IVuvurizoSession> started;
  int stopped = 0;
  void OnClientAdded() override {}
  void OnSessionStarted(IVuvurizoSession* s) override { started = com_ptr<IVuvurizoSession>(s); }
  void OnSessionStopped(IVuvurizoSession*) override { ++stopped; }
};

// A pseudo-terminal as the port "ttyS<number>" (COM<number>) of the tree: its node and the
// device's side of the pair (none when none could be made).
std::pair<std::shared_ptr<::tree::device_tree_node>, tess::unique_fd> pty_port(::tree::IDeviceTree& tree,
                                                                               int number) {
  int device = -1, port = -1;
  char name[128];
  if (openpty(&device, &port, name, nullptr, nullptr) != 0) return {nullptr, tess::unique_fd()};
  tess::unique_fd device_side(device);
  // The session opens this side again by its path, taken from the `DevicePath` property. The pair
  // stays alive through the device's side, so that one must be kept open.
  tess::close_fd(port);
  // Works for one digit only: 5 gives "ttyS5", while 10 would give the character after '9'.
  const std::u16string leaf = u"ttyS" + std::u16string(1, static_cast<char16_t>(u'0' + number));
  auto node = tree.get_or_create(u"My Computer\uFFFFSerial\uFFFF" + leaf, true).first;
  // The node's leaf and the port's name differ: for 5 the leaf is "ttyS5", yet the session reports
  // "COM5".
  node->set_property(properties::ids::port_number, std::make_shared<properties::PortNumber>(number));
  node->set_property(DevicePath::static_id, std::make_shared<DevicePath>(name));
  return {node, std::move(device_side)};
}

// A pty port opened through start_session_request; the device's side of the pair (none: none).
tess::unique_fd start_on_pty(vorn::services::IServices& services, ::tree::IDeviceTree& tree, int number) {
  auto [node, device_side] = pty_port(tree, number);
  // The request is handled before this returns: the tests look at `client->started` right
  // afterwards, without running the message loop in between.
  if (node) requests::publish_start_session(services, node);
  // A structured binding is not moved implicitly on return, so the move has to be written out.
  return std::move(device_side);
}

// The module's start-up component made through the library's entry and initialised; null (with
// a failure) when that did not work.
com_ptr<IExtensionModuleEx2> initialised_component(vorn::IActivator* activator) {
  // RTLD_NODELETE keeps the library mapped for the life of the process, so code of objects that
  // outlive a test stays valid. It also means that the library's static data carries over from one
  // test to the next.
  void* library = dlopen(TESS_VUVURIZO_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // The ASSERT macros return without a value and cannot be used in a function that returns one.
  // Hence the EXPECT checks here, with a null test by hand before each use.
  EXPECT_TRUE(library) << dlerror();
  auto entry = library
                   ? reinterpret_cast<vorn::extension_entry_fn>(dlsym(library, vorn::extension_entry_name))
                   : nullptr;
  EXPECT_TRUE(entry);
  void* object = nullptr;
  if (entry) {
    EXPECT_EQ(entry(activator, component_clsid, IExtensionModuleEx2::iid, nullptr, &object), S_OK);
  }
  if (!object) return nullptr;
  // `adopt` takes over the reference that the entry already handed out, instead of adding another
  // that nobody would release.
  auto module = com_ptr<IExtensionModuleEx2>::adopt(static_cast<IExtensionModuleEx2*>(object));
  EXPECT_EQ(module->initialise(nullptr, nullptr, {}, nullptr), S_OK);
  return module;
}

TEST(VuvurizoModule, ServesTheTreeSessionsAndRequestsThatValdrinUses) {
  void* library = dlopen(TESS_VUVURIZO_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_TRUE(library) << dlerror();
  auto entry = reinterpret_cast<vorn::extension_entry_fn>(dlsym(library, vorn::extension_entry_name));
  ASSERT_TRUE(entry);
  auto activator = vorn::com::details::make_value<test_activator>();

  void* object = nullptr;
  // An unknown class id must give the error and also leave the out pointer null.
  EXPECT_EQ(entry(activator.get(), make_guid("{00000000-0000-0000-0000-000000000001}"),
                  IExtensionModuleEx2::iid, nullptr, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(entry(activator.get(), component_clsid, IExtensionModuleEx2::iid, nullptr, &object), S_OK);
  auto module = com_ptr<IExtensionModuleEx2>::adopt(static_cast<IExtensionModuleEx2*>(object));
  ASSERT_EQ(module->initialise(nullptr, nullptr, {}, nullptr), S_OK);

  auto& services = *activator->services;
  com_ptr<::tree::IDeviceTree> tree;
  // The services come into the activator's container through `initialise`, so this query has to
  // follow it. The call's result is ignored; the pointer tells whether anybody answered.
  services.query_service(::tree::device_tree_service, nullptr, &tree);
  ASSERT_TRUE(tree);
  com_ptr<IVuvurizoSessions> sessions;
  services.query_service(vuvurizo_sessions_service, nullptr, &sessions);
  ASSERT_TRUE(sessions);

  // valdrin's client hears the session that start_session_request opens on a node's port.
  auto client = vorn::com::details::make_value<session_client>();
  // The client has to be added before the port is opened, or it would miss the start of the
  // session.
  sessions->add_client(client.get());
  tess::unique_fd device_side = start_on_pty(services, *tree, 5);
  ASSERT_TRUE(device_side);
  ASSERT_TRUE(client->started);
  EXPECT_EQ(client->started->port_name(), u"COM5");
  com_ptr<ISessionWindow> window;
  ASSERT_EQ(client->started->QueryInterface(ISessionWindow::iid, window.put_void()), S_OK);
  EXPECT_TRUE(IsWindow(window->document_window()));

  // No window is named here, so opening the session must have left its window ready to take the
  // keys.
  hl::type_text(u"ping");
  hl::run_until_idle();
  char echo[8] = {};
  std::string got;
  // The four bytes may arrive in pieces, so the reads are joined until all are there. A read that
  // fails or gives nothing is tried again until the deadline.
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       got.size() < 4 && std::chrono::steady_clock::now() < deadline;) {
    ssize_t n = ::read(device_side.get(), echo, sizeof echo);
    if (n > 0) got.append(echo, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "ping");

  // The two calls together must report one stop, not two. The session's interface is still held at
  // this point and must remain callable although its window is gone.
  client->started->stop_request();
  sessions->close_session(client->started.get());
  EXPECT_EQ(client->stopped, 1);
  EXPECT_FALSE(IsWindow(window->document_window()));
  sessions->remove_client(client.get());
  module->shutdown();
  // After shutdown nobody answers the services any more.
  com_ptr<::tree::IDeviceTree> gone;
  services.query_service(::tree::device_tree_service, nullptr, &gone);
  EXPECT_FALSE(gone);
  // What came from the module is let go before the module itself, and the device's side of the
  // terminal is closed after both. The final run handles messages that are still queued.
  client->started = nullptr;
  window = nullptr;
  tree = nullptr;
  sessions = nullptr;
  module = nullptr;
  device_side.reset();
  hl::run_until_idle();
}

// An activator whose host also keeps the application's settings components.
class activator_with_settings
    : public vorn::com::details::object<activator_with_settings, vorn::IActivator, vorn::nsm::INsmSite> {
 public:
  com_ptr<vorn::com::details::value<vorn::services::ServicesImpl>> services =
      vorn::com::details::make_value<vorn::services::ServicesImpl>();
  // `std::less<>` allows a lookup by `string_view` without building a string first.
  std::map<std::string, com_ptr<vorn::nsm::IComponent>, std::less<>> components;

  // Creating objects by name or class is refused, so the module has to manage with the services
  // and the settings site of this host.
  HRESULT CreateInstanceByName(const char16_t*, REFIID, void**, IUnknown*) override { return E_NOTIMPL; }
  HRESULT CreateInstance(REFCLSID, REFIID, void**, IUnknown*) override { return E_NOTIMPL; }
  CLSID GetClassIdByName(const char16_t*, std::size_t) override { return {}; }
  vorn::services::IServices* GetServices() override { return services.get(); }
  std::uint32_t GetClassFlags(REFCLSID) override { return 0; }

  // During `initialise` the module hands over its ports component this way; the test then fetches
  // it by the same path. A second component at a path replaces the first.
  void register_component(std::string_view path, com_ptr<vorn::nsm::IComponent> c) override {
    components[std::string(path)] = std::move(c);
  }
  void reserved() override {}
  com_ptr<vorn::nsm::IComponent> find_component(std::string_view path) override {
    auto it = components.find(path);
    return it == components.end() ? nullptr : it->second;
  }
  void save_root(vorn::nsm::details::writer_context&) override {}
  // Reports success without reading anything, so a record keeps its initial content until the test
  // fills it in.
  bool load_root(vorn::nsm::details::reader_context&) override { return true; }
  std::vector<com_ptr<vorn::nsm::IComponent>> enumerate_components(std::string_view, bool) override {
    return {};
  }
};

TEST(VuvurizoModule, OpensAPortWithTheSettingsKeptInTheHostsSettings) {
  auto activator = vorn::com::details::make_value<activator_with_settings>();
  auto module = initialised_component(activator.get());
  ASSERT_TRUE(module);

  auto ports = activator->find_component(ports_component_path);
  ASSERT_TRUE(ports);
  // Checked with ASSERT because the next step treats the component's record as a `ports_record`,
  // which would be wrong for any other id.
  ASSERT_EQ(ports->get_id(), ports_record::type_id);
  // As the settings site would have loaded them from the settings file.
  vorn::nsm::details::record_of<ports_record>(*ports).ports = {{u"COM6", u"9600,8,N,1,none"}};

  auto client = vorn::com::details::make_value<session_client>();
  com_ptr<IVuvurizoSessions> sessions;
  activator->services->query_service(vuvurizo_sessions_service, nullptr, &sessions);
  ASSERT_TRUE(sessions);
  com_ptr<::tree::IDeviceTree> tree;
  activator->services->query_service(::tree::device_tree_service, nullptr, &tree);
  ASSERT_TRUE(tree);
  sessions->add_client(client.get());
  // Number 6 makes this COM6, the key of the entry above. That entry was written after
  // `initialise`, so the test passes only if the settings are looked up when the port is opened.
  tess::unique_fd device_side = start_on_pty(*activator->services, *tree, 6);
  ASSERT_TRUE(device_side);
  ASSERT_TRUE(client->started);
  termios seen{};
  // On Linux, asking the device's side of a pseudo-terminal gives the settings of the port's side,
  // so the rate that the session applied can be seen here. `cfgetospeed` returns a speed constant,
  // hence the comparison with B9600.
  ASSERT_EQ(tcgetattr(device_side.get(), &seen), 0);
  EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B9600));

  client->started->stop_request();
  sessions->close_session(client->started.get());
  sessions->remove_client(client.get());
  module->shutdown();
  client->started = nullptr;
  sessions = nullptr;
  tree = nullptr;
  ports = nullptr;
  module = nullptr;
  device_side.reset();
  hl::run_until_idle();
}

TEST(SettingsDialog, ShowsTheSettingsAndTakesOnlyValidRates) {
  // The dialog's template is made of standard controls; without their window classes the dialog
  // could not be created.
  ASSERT_TRUE(tess::register_standard_controls());
  settings_dialog_state state{
      u"COM3", {9600, 7, parity::even, 2, flow_control::rts_cts}, u"Refused before.", {}};
  // Created modeless, so that the test can send messages to it directly without a modal loop. The
  // procedure receives `state` by address and writes the result into it, so `state` must outlive
  // the window.
  HWND dialog = CreateDialogParamW(module_instance(), MAKEINTRESOURCEW(IDD_SESSION_SETTINGS), nullptr,
                                   settings_dialog_procedure, reinterpret_cast<LPARAM>(&state));
  ASSERT_TRUE(dialog);
  char16_t text[64] = {};
  GetDlgItemTextW(dialog, IDC_SETTINGS_BAUD, text, 64);
  EXPECT_EQ(std::u16string(text), u"9600");
  // These are positions in the lists, not values: 7 data bits are at index 2, even parity at 2,
  // two stop bits at 1 and `rts_cts` at 1. Reordering a list in the dialog changes the numbers
  // expected here.
  EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_SETTINGS_DATA_BITS, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_SETTINGS_PARITY, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_SETTINGS_STOP_BITS, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_SETTINGS_FLOW, CB_GETCURSEL, 0, 0), 1);
  GetDlgItemTextW(dialog, IDC_SETTINGS_PROBLEM, text, 64);
  EXPECT_EQ(std::u16string(text), u"Refused before.");

  // The dialog has to be visible and fully painted before its picture is saved: the queue is
  // drained first, then UpdateWindow forces any painting still due.
  ShowWindow(dialog, SW_SHOW);
  hl::run_until_idle();
  UpdateWindow(dialog);
  EXPECT_TRUE(hl::save_png(dialog, std::string(TESS_TEST_OUTPUT_DIR) + "/settings_dialog_100_light.png"));

  // A rate that is no number, or too large a number, keeps the dialog open and says why.
  const struct {
    const char16_t* typed;
    const char16_t* problem;
  } refused[] = {
      {u"fast", u"The baud rate must be a whole number greater than 0."},
      {u"0", u"The baud rate must be a whole number greater than 0."},
      {u"99999999999", u"The baud rate is too large: the largest is 4294967295."},
      {u"4294967296", u"The baud rate is too large: the largest is 4294967295."},
  };
  // All four tries use the same open dialog, and `chosen` must stay empty after each. 4294967296
  // is 2^32, one more than the largest rate, so it tests the exact limit; 0 is a number but falls
  // under the first message.
  for (const auto& r : refused) {
    SetDlgItemTextW(dialog, IDC_SETTINGS_BAUD, r.typed);
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(state.chosen);
    GetDlgItemTextW(dialog, IDC_SETTINGS_PROBLEM, text, 64);
    EXPECT_EQ(std::u16string(text), r.problem);
  }

  // Any whole rate is taken, not only the listed ones.
  SetDlgItemTextW(dialog, IDC_SETTINGS_BAUD, u"250000");
  // Index 3 is mark parity. CB_SETCURSEL sends the dialog no notification, so the new choice
  // counts only if the lists are read when OK arrives. The fields left alone keep 7 data bits, 2
  // stop bits and `rts_cts`.
  SendDlgItemMessageW(dialog, IDC_SETTINGS_PARITY, CB_SETCURSEL, 3, 0);
  SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(state.chosen);
  EXPECT_EQ(*state.chosen, (port_settings{250000, 7, parity::mark, 2, flow_control::rts_cts}));
  // No modal loop owns this dialog, so the test has to destroy it.
  DestroyWindow(dialog);
  hl::run_until_idle();
}

// Answers the session dialog when the modal loop that shows it runs a posted message: the rate
// typed, then OK, or Cancel.
struct dialog_answer {
  static constexpr UINT answer_message = WM_APP + 7;
  std::u16string baud;  // empty: Cancel
  // One title for each dialog answered, so its size also counts the dialogs.
  std::vector<std::u16string> titles;
  HWND window = nullptr;

  dialog_answer() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &procedure;
    wc.lpszClassName = u"vuvurizo.test.dialog_answer";
    RegisterClassExW(&wc);
    window =
        CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // The window keeps the address of this object, so the object must not be copied or moved while
    // the window exists.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~dialog_answer() { DestroyWindow(window); }
  // Call this before the action that opens the dialog: that action blocks in the modal loop, which
  // then takes this message from the queue. One call answers one dialog.
  void arm() { PostMessageW(window, answer_message, 0, 0); }

  static LRESULT procedure(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<dialog_answer*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    // Messages sent while the window is being created arrive before the pointer is stored, so
    // `self` is null for them and they take the default path.
    if (message != answer_message || !self) return DefWindowProcW(w, message, wp, lp);
    HWND dialog = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM found) {
          // The dialog is recognised by its baud field and by being visible. Returning FALSE ends
          // the search at the first match.
          if (!IsWindowVisible(candidate) || !GetDlgItem(candidate, IDC_SETTINGS_BAUD)) return TRUE;
          *reinterpret_cast<HWND*>(found) = candidate;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&dialog));
    // With no dialog on screen the message is used up and `titles` does not grow.
    if (!dialog) return 0;
    char16_t title[128] = {};
    GetWindowTextW(dialog, title, 128);
    self->titles.push_back(title);
    if (self->baud.empty()) {
      SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    } else {
      SetDlgItemTextW(dialog, IDC_SETTINGS_BAUD, self->baud.c_str());
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
    return 0;
  }
};

// The views' context menu holds the Edit commands that the site has, in their groups; without any
// there is no menu to show.
TEST(VuvurizoModule, AddsTheViewsContextMenuOverTheEditCommandsTheSiteHas) {
  auto activator = vorn::com::details::make_value<test_activator>();
  auto module = initialised_component(activator.get());
  ASSERT_TRUE(module);
  com_ptr<ICommandProviderEx> provider;
  ASSERT_EQ(module->QueryInterface(ICommandProviderEx::iid, provider.put_void()), S_OK);
  // Command ids are atoms: adding the same name again gives the same number, so the test and the
  // module agree on ids without a shared table.
  const WORD menu_id = AddAtomW(std::u16string(view_menu_name).c_str());
  const auto id = [](const char16_t* name) { return AddAtomW(name); };
  for (bool with_commands : {false, true}) {
    auto site = vorn::com::details::make_value<vorn::commands::CommandSiteExImpl>();
    if (with_commands) {
      // The Edit commands as the other module registers them; Paste is left out.
      std::vector<vorn::commands::command> batch;
      for (const char16_t* name : {u"EditCopy", u"EditGotoLine", u"EditSelectAll", u"EditSelectNone",
                                   u"EditExport", u"EditClearView", u"EditFind"}) {
        vorn::commands::command c;
        c.id = id(name);
        c.text = name;
        batch.push_back(std::move(c));
      }
      // The commands must be on the site before `AddMenus`, because the menu is built from those
      // that are there at that moment.
      site->RegisterCommands(batch);
    }
    provider->AddMenus(site.get());
    if (!with_commands) {
      // Without commands no empty menu may be left behind: the lookup throws, and showing the menu
      // must cope with that.
      EXPECT_THROW(site->GetVisList(menu_id), vorn::commands::item_not_found);
      show_view_menu(*site, {10, 10});  // nothing to show
      continue;
    }
    const auto menu = site->GetVisList(menu_id);
    ASSERT_TRUE(menu);
    const WORD separator = vorn::commands::separator_id;
    // The menu has its own order: Export was registered before ClearView but comes after it here.
    // EditGotoLine is registered yet does not appear, and the missing Paste leaves neither an
    // entry nor an extra separator.
    EXPECT_EQ(
        menu->get_list()->get_command_ids(true),
        (std::vector<WORD>{id(u"EditCopy"), separator, id(u"EditSelectAll"), id(u"EditSelectNone"), separator,
                           id(u"EditClearView"), id(u"EditExport"), separator, id(u"EditFind")}));
  }
  module->shutdown();
}

TEST(VuvurizoModule, NewSessionOpensTheSelectedPortWithTheSettingsChosenInTheDialog) {
  auto activator = vorn::com::details::make_value<test_activator>();
  auto module = initialised_component(activator.get());
  ASSERT_TRUE(module);
  auto& services = *activator->services;

  // The component adds the command to the shell's command site; it runs while a row is selected.
  com_ptr<ICommandProviderEx> provider;
  ASSERT_EQ(module->QueryInterface(ICommandProviderEx::iid, provider.put_void()), S_OK);
  auto site = vorn::com::details::make_value<vorn::commands::CommandSiteExImpl>();
  auto added = provider->AddCommands(site.get());
  // Commands are added asynchronously, so the test waits for the future before it looks one up.
  quarn::details::wait_for_future(added);
  added.await_resume();
  const std::uint32_t keys[] = {device_selected_state_key};
  std::uint64_t selected_slot = 0;
  // The site assigns the key a slot and writes its number to `selected_slot`; from here on the
  // state is set and read by slot.
  site->RegisterStates(keys, &selected_slot);
  const WORD id = AddAtomW(std::u16string(new_session_command_name).c_str());
  const auto& command = site->GetCommand(id);
  EXPECT_EQ(command.category, u"File");
  auto runs = [&] {
    // The enabling expression is evaluated over a table indexed by slot, so the table must reach
    // at least to `selected_slot`. With slot 2, for example, it holds the three values 0 to 2.
    std::vector<vorn::commands::state_value> values(selected_slot + 1);
    for (std::size_t slot = 0; slot < values.size(); ++slot) values[slot] = site->GetState(slot);
    return vorn::commands::evaluate(command.enabled, vorn::commands::state_table(values)) != 0;
  };
  EXPECT_FALSE(runs());
  site->SetState(std::size_t(selected_slot), 1);
  EXPECT_TRUE(runs());

  // valdrin's pane answers with the selected row's node: a pseudo-terminal as COM7.
  com_ptr<::tree::IDeviceTree> tree;
  services.query_service(::tree::device_tree_service, nullptr, &tree);
  ASSERT_TRUE(tree);
  auto [node, device_side] = pty_port(*tree, 7);
  ASSERT_TRUE(node);
  // The handler holds its own copy of the node pointer, so the node stays alive until the service
  // is unregistered, whatever happens to the local one.
  auto selected = services.register_service(
      requests::selected_device_request,
      [node](void*, void* out) {
        *static_cast<std::shared_ptr<::tree::device_tree_node>*>(out) = node;
        return false;
      },
      true);
  auto client = vorn::com::details::make_value<session_client>();
  com_ptr<IVuvurizoSessions> sessions;
  services.query_service(vuvurizo_sessions_service, nullptr, &sessions);
  sessions->add_client(client.get());

  // Cancelled, the dialog opens nothing; with a rate chosen, the port opens at that rate.
  dialog_answer answer;
  answer.arm();
  // The handler returns true for a cancelled dialog too, so only `client->started` shows whether a
  // session was opened.
  EXPECT_TRUE(command.handler(id));
  EXPECT_EQ(answer.titles, std::vector<std::u16string>{u"Session settings \u2013 COM7"});
  EXPECT_FALSE(client->started);
  answer.baud = u"19200";
  answer.arm();
  EXPECT_TRUE(command.handler(id));
  // A second title proves that the dialog was shown again, not skipped because of the first
  // answer.
  EXPECT_EQ(answer.titles.size(), 2u);
  ASSERT_TRUE(client->started);
  EXPECT_EQ(client->started->port_name(), u"COM7");
  termios seen{};
  ASSERT_EQ(tcgetattr(device_side.get(), &seen), 0);
  EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B19200));

  client->started->stop_request();
  sessions->close_session(client->started.get());
  sessions->remove_client(client.get());
  services.unregister_service(selected);
  // No answer is armed for the call after the shutdown, so a dialog opened there would have nobody
  // to close it.
  module->shutdown();
  // The site outlives the component: its command then does nothing.
  EXPECT_TRUE(command.handler(id));
  client->started = nullptr;
  sessions = nullptr;
  tree = nullptr;
  node = nullptr;
  provider = nullptr;
  module = nullptr;
  device_side.reset();
  hl::run_until_idle();
}

}  // namespace
}  // namespace vuvurizo
