/*
 * Drives extension_t the way the shell does: a host is made current, an extension is initialised
 * against it, and queries sent through the host's service registry reach the handlers that the
 * extension registered. The tests then look at the out values, the fake host's records, or the
 * processor, pane and device tree they supplied. The order matters throughout: the host is set
 * before the extension is made, services that the extension looks for during initialise are
 * registered first, and the extension is shut down before the host is cleared.
 */
#include "valdrin/extension.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base/mutex.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "quarn/future.hpp"
#include "valdrin/commands.hpp"
#include "valdrin/device_properties.hpp"
#include "valdrin/host/activator_part.hpp"
#include "valdrin/module.hpp"
#include "valdrin/pane/device_pane.hpp"
#include "valdrin/service_handlers.hpp"
#include "valdrin/strings.hpp"
#include "valdrin/tests/fake_host.hpp"
#include "valdrin/tests/stand_ins.hpp"
#include "vintrop/builtins/builtin_commands.hpp"
#include "vintrop/builtins/default_layout.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/services/async_site.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace {

using valdrin::extension_t;
using valdrin_test::com_ptr;
using valdrin_test::fake_host;

// A hidden top-level window of a class of its own, to hold the Devices pane.
HWND pane_parent(const char16_t* class_name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = class_name;
  // The result is not checked, because a second registration of the same name merely fails and
  // CreateWindowExW then uses the class already there. The caller owns the returned window and has
  // to destroy it.
  RegisterClassExW(&wc);
  return CreateWindowExW(0, class_name, u"", WS_POPUP, 0, 0, 300, 150, nullptr, nullptr, nullptr, nullptr);
}

class Extension : public ::testing::Test {
 protected:
  Extension() { valdrin::set_host(host_.get()); }
  ~Extension() override {
    // Runs also when a failed ASSERT ends a test early. A test that has called shutdown but kept
    // the object gets a second call here, so shutdown has to bear being repeated; one that has set
    // extension_ to null skips it.
    if (extension_) extension_->shutdown();
    valdrin::set_host(nullptr);
  }

  com_ptr<extension_t> make_extension() {
    return com_ptr<extension_t>(vorn::com::details::make_value<extension_t>().get());
  }
  HRESULT initialise() {
    // Stored before it is initialised, so the destructor shuts the extension down even if
    // initialise fails.
    extension_ = make_extension();
    return extension_->initialise(nullptr, nullptr, {}, nullptr);
  }
  vorn::services::IServices& services() { return *host_->services; }

  // Members are destroyed in reverse order, so the extension goes before the host whose services
  // it uses, and the folders go last.
  valdrin_test::mutex_folders folders_;
  com_ptr<fake_host> host_{vorn::com::details::make_value<fake_host>()};
  com_ptr<extension_t> extension_;
};

TEST_F(Extension, InitialiseWithoutOutsideComponentsSucceedsAndServesItsHandlers) {
  ASSERT_EQ(initialise(), S_OK);
  // The settings component is placed under its name.
  ASSERT_EQ(host_->components.size(), 1u);
  EXPECT_EQ(host_->components[0].first, "Telemetry");
  EXPECT_EQ(host_->components[0].second->get_id(), valdrin::telemetry_record::type_id);

  void* find = nullptr;
  services().query_service(valdrin::find_parameters_request, nullptr, &find);
  EXPECT_EQ(find, &extension_->find());
  // The out values start as something no right answer contains: "previous", 7 and false would
  // survive a query that nobody handled.
  std::u16string extension = u"previous";
  services().query_service(valdrin::theme_file_extension, nullptr, &extension);
  EXPECT_EQ(extension, u"termtheme");
  services().query_service(valdrin::settings_file_extension, nullptr, &extension);
  EXPECT_EQ(extension, u"termset");
  std::uint64_t line = 7;
  services().query_service(valdrin::goto_dialog_request, nullptr, &line);
  EXPECT_EQ(line, 0u);
  std::int32_t found = 1;
  bool answered = false;
  // The report itself travels as the request; the out argument only tells the sender that somebody
  // took it.
  services().query_service(valdrin::find_result_report, &found, &answered);
  EXPECT_TRUE(answered);
  // No script engine, no device tree: nothing to follow, nothing fails.
  vuvurizo::requests::script_started_args script;
  vuvurizo::requests::publish_script_started(services(), script);
}

// With no processor held, the extension's handler lets the query pass on, so the lambda runs once
// and other is the answer. After hold_telemetry the extension answers itself and later_calls stays
// at 1.
TEST_F(Extension, PointerAnswersLetLaterRegistrationsAnswerOnlyWhileTheyHoldNone) {
  ASSERT_EQ(initialise(), S_OK);
  auto other = vorn::com::details::make_value<valdrin::telemetry_processor>();
  int later_calls = 0;
  auto later = services().register_service(
      valdrin::telemetry_processor_service,
      [&](void*, void* out) {
        ++later_calls;
        return valdrin::answer_pointer(com_ptr<valdrin::ITelemetryProcessor>(other.get()), out);
      },
      true);
  com_ptr<valdrin::ITelemetryProcessor> answer;
  services().query_service(valdrin::telemetry_processor_service, nullptr, &answer);
  EXPECT_EQ(later_calls, 1);
  EXPECT_EQ(answer.get(), other.get());

  auto own = vorn::com::details::make_value<valdrin::telemetry_processor>();
  extension_->hold_telemetry(com_ptr<valdrin::ITelemetryProcessor>(own.get()));
  // answer still holds other from the first query, so the handler has to replace a non-null
  // pointer here.
  services().query_service(valdrin::telemetry_processor_service, nullptr, &answer);
  EXPECT_EQ(later_calls, 1);
  EXPECT_EQ(answer.get(), own.get());
  answer = nullptr;
  // The lambda refers to later_calls and other, which die before the fixture's destructor shuts
  // the extension down, so it leaves the registry first.
  services().unregister_service(later);
}

TEST_F(Extension, ClosingStageReportsAppstopOnceAndReleasesTheProcessor) {
  ASSERT_EQ(initialise(), S_OK);
  // This local reference keeps the processor alive after the extension drops it, so its queue can
  // still be read. Stage 0 queues nothing, the first stage 1 queues one hit, and the repeated
  // stage 1 adds none.
  auto own = vorn::com::details::make_value<valdrin::telemetry_processor>();
  extension_->hold_telemetry(com_ptr<valdrin::ITelemetryProcessor>(own.get()));
  std::uint32_t stage = 0;
  services().query_service(valdrin::application_state_changed, &stage, nullptr);
  EXPECT_TRUE(own->queued().empty());
  stage = 1;
  services().query_service(valdrin::application_state_changed, &stage, nullptr);
  services().query_service(valdrin::application_state_changed, &stage, nullptr);
  const auto hits = own->queued();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].category, "appstop");
  EXPECT_GT(hits[0].tm, 0);
  com_ptr<valdrin::ITelemetryProcessor> answer;
  services().query_service(valdrin::telemetry_processor_service, nullptr, &answer);
  EXPECT_EQ(answer, nullptr);
}

// A host whose main window has an async site, which keeps the work it is handed.
class host_with_async_site
    : public vorn::com::details::object<host_with_async_site,
                                        valdrinhost::activator_part<host_with_async_site>, IAsyncSite> {
 public:
  vorn::async_site* async_scope() override { return nullptr; }
  // Keeps the work without waiting for it, so the test chooses when to block and can look at the
  // outcome.
  void track(quarn::details::future<> work) override { pending.push_back(std::move(work)); }
  PTP_POOL* private_thread_pool() override { return nullptr; }

  com_ptr<vorn::services::IServices> services{vorn::com::details::make_value<vorn::services::ServicesImpl>()};
  std::vector<quarn::details::future<>> pending;
};

TEST(ExtensionClosing, TheClosingStageHandsTheLastSendToTheAsyncSite) {
  valdrin_test::mutex_folders folders;
  auto host = vorn::com::details::make_value<host_with_async_site>();
  valdrin::set_host(host.get());
  com_ptr<extension_t> extension(vorn::com::details::make_value<extension_t>().get());
  ASSERT_EQ(extension->initialise(nullptr, nullptr, {}, nullptr), S_OK);
  // Without an address its send fails at once, which shows that it was tried.
  auto own = vorn::com::details::make_value<valdrin::telemetry_processor>();
  extension->hold_telemetry(com_ptr<valdrin::ITelemetryProcessor>(own.get()));
  // Counted after initialise, so work that was tracked during start-up does not blur the check for
  // exactly one more.
  const std::size_t before = host->pending.size();
  std::uint32_t stage = 1;
  host->services->query_service(valdrin::application_state_changed, &stage, nullptr);
  ASSERT_EQ(host->pending.size(), before + 1);
  quarn::details::wait_for_future(host->pending.back());
  // The failed send has to be dealt with inside the work: nothing may escape through get(), and
  // the failure shows only in the processor being disabled.
  EXPECT_NO_THROW(host->pending.back().get());
  EXPECT_FALSE(own->enabled());
  EXPECT_TRUE(own->queued().empty());  // "appstop" was taken for the request
  // There is no fixture here, so the test repeats its clean-up in the same order: extension first,
  // then the host pointer.
  extension->shutdown();
  valdrin::set_host(nullptr);
}

// A host whose main window has a theme site: its table starts dark.
class host_with_theme
    : public vorn::com::details::object<host_with_theme, valdrinhost::activator_part<host_with_theme>,
                                        vorn::theme::IThemeSite> {
 public:
  // Hands out the host's own table and not a copy, so a test can change a colour in place.
  vorn::theme::details::color_table* current_colors() override { return &table; }
  void save_scheme(std::u16string) override {}
  bool select_scheme(std::u16string_view) override { return false; }
  bool delete_scheme(std::u16string_view) override { return false; }
  std::vector<std::u16string> scheme_names() override { return {}; }
  void reset_colors() override {}
  void save_colors(vorn::nsm::details::collection_ptr) override {}
  bool load_colors(vorn::nsm::details::collection_ptr) override { return false; }

  com_ptr<vorn::services::IServices> services{vorn::com::details::make_value<vorn::services::ServicesImpl>()};
  vorn::theme::details::color_table table = vorn::theme::details::dark_color_table();
};

TEST(ExtensionColors, TheDevicesListTakesTheShellsColoursAndFollowsTheirChanges) {
  valdrin_test::mutex_folders folders;
  auto host = vorn::com::details::make_value<host_with_theme>();
  valdrin::set_host(host.get());
  com_ptr<extension_t> extension(vorn::com::details::make_value<extension_t>().get());
  ASSERT_EQ(extension->initialise(nullptr, nullptr, {}, nullptr), S_OK);
  HWND parent = pane_parent(u"tess.test.colors.parent");
  // The window is created by the pane and then handed to the extension, which destroys it in
  // shutdown.
  extension->set_pane_window(extension->pane().create(nullptr, parent, u"Devices"));
  auto& list = extension->pane().list();
  ASSERT_NE(list.hwnd, nullptr);
  // Alpha is left out. Exact comparison works because the colours are passed along, not computed,
  // and 0.125, 0.5 and 0.25 have exact binary forms.
  const auto same = [](D2D1_COLOR_F a, D2D1_COLOR_F b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
  EXPECT_TRUE(list.dark());
  EXPECT_TRUE(same(list.background_color(), host->table.defaults.background.effective));

  // A committed colour: the shell refreshes its table, then tells everyone.
  host->table.defaults.background.effective = D2D1_COLOR_F{0.125f, 0.5f, 0.25f, 1.0f};
  // Writing to the table alone does not reach the list, which keeps its earlier colour until
  // display_settings_changed is sent.
  EXPECT_FALSE(same(list.background_color(), host->table.defaults.background.effective));
  host->services->query_service(valdrin::display_settings_changed, nullptr, nullptr);
  EXPECT_TRUE(same(list.background_color(), host->table.defaults.background.effective));

  extension->shutdown();
  DestroyWindow(parent);
  valdrin::set_host(nullptr);
}

TEST_F(Extension, TheProcessorIsMadeOnceAfterTheSettingsAndGoesAtClosing) {
  ASSERT_EQ(initialise(), S_OK);
  auto answered = [&] {
    // A fresh null pointer for each query, so an earlier answer cannot pass for a new one; its
    // reference is dropped on return.
    com_ptr<valdrin::ITelemetryProcessor> answer;
    services().query_service(valdrin::telemetry_processor_service, nullptr, &answer);
    return answer != nullptr;
  };
  EXPECT_FALSE(answered());
  extension_->start_telemetry();
  EXPECT_TRUE(answered());
  std::uint32_t stage = 1;
  services().query_service(valdrin::application_state_changed, &stage, nullptr);
  EXPECT_FALSE(answered());
  // No processor is held before the start or after closing, yet only the first case may make one.
  // The extension therefore has to remember that closing has happened, as the empty pointer cannot
  // tell the two apart.
  extension_->start_telemetry();
  EXPECT_FALSE(answered());
}

TEST_F(Extension, HandlersOfAShutDownExtensionNeitherActNorStopTheWalk) {
  ASSERT_EQ(initialise(), S_OK);
  extension_->shutdown();
  extension_ = nullptr;  // the object is gone; its handlers stay registered
  void* find = nullptr;
  // The registry still calls the handlers, so they must notice that their object is gone before
  // they touch it. The out values staying null and "other" show that they wrote nothing.
  services().query_service(valdrin::find_parameters_request, nullptr, &find);
  EXPECT_EQ(find, nullptr);
  std::u16string extension = u"other";
  services().query_service(valdrin::theme_file_extension, nullptr, &extension);
  EXPECT_EQ(extension, u"other");
}

TEST_F(Extension, DebugStateSwitchesToTheDebugSchemeAndBackOnlyWhenASchemeWasSaved) {
  ASSERT_EQ(initialise(), S_OK);
  const std::uint64_t cookie = extension_t::debug_cookie;
  extension_->on_state(cookie, 0);  // no earlier 1: nothing to go back to
  // Neither a state other than 0 and 1 nor a foreign cookie may cause a switch.
  extension_->on_state(cookie, 2);
  extension_->on_state(12, 1);
  EXPECT_TRUE(host_->switches.empty());
  // The 1 remembers the scheme in use, "Standard" on this host, before it selects "Debug"; the 0
  // then has a name to go back to.
  extension_->on_state(cookie, 1);
  extension_->on_state(cookie, 0);
  EXPECT_EQ(host_->switches, (std::vector<std::string>{"Debug+save", "Standard+save"}));
}

TEST_F(Extension, ShutdownDestroysThePaneWindowWhileTheObjectLives) {
  ASSERT_EQ(initialise(), S_OK);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"valdrin.test.pane";
  RegisterClassExW(&wc);
  HWND pane =
      CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(pane, nullptr);
  // A plain window takes the pane's place: shutdown works on the handle stored here, whether or
  // not pane() created it.
  extension_->set_pane_window(pane);
  extension_->shutdown();
  EXPECT_FALSE(IsWindow(pane));
}

TEST_F(Extension, TheSelectedDeviceIsTheNodeOfThePanesSelectedRow) {
  ASSERT_EQ(initialise(), S_OK);
  // Before the pane exists nobody answers.
  EXPECT_FALSE(vuvurizo::requests::selected_device(services()));
  HWND parent = pane_parent(u"valdrin.test.selected.parent");
  auto& pane = extension_->pane();
  // Replaces the lookup of port names, so no real device is needed: dev_inst 3 becomes "COM3".
  // Adding to u'0' yields one character, so this holds for 0 to 9 only.
  pane.set_port_name_reader([](std::uint32_t dev_inst, std::optional<std::u16string>& name) {
    name = u"COM" + std::u16string(1, char16_t(u'0' + dev_inst));
    return std::uint32_t(0);
  });
  extension_->set_pane_window(pane.create(nullptr, parent, u"Devices"));
  auto tree = vorn::com::details::make_value<valdrin_test::stand_in_tree>();
  std::vector<std::shared_ptr<tree::device_tree_node>> nodes;
  for (std::uint32_t n : {3u, 4u}) {
    auto node = tree->get_or_create(u"ttyUSB" + std::u16string(1, char16_t(u'0' + n)), true).first;
    node->set_property(properties::ids::dev_inst, std::make_shared<valdrin::device_properties::DevInst>(n));
    pane.add_row(node);
    nodes.push_back(node);
  }
  // Two rows exist by now but none is selected, so the answer is still empty.
  EXPECT_FALSE(vuvurizo::requests::selected_device(services()));
  // Index 1 is the second row, made from ttyUSB4 with dev_inst 4, which is nodes[1].
  pane.list().selection->select_anchor(1);
  EXPECT_EQ(vuvurizo::requests::selected_device(services()), nodes[1]);
  // Destroying a window takes its child windows along, so the extension gives up its pane before
  // the parent goes.
  extension_->shutdown();
  extension_ = nullptr;
  DestroyWindow(parent);
}

TEST_F(Extension, DeviceTreeListenerIsAddedAtInitialiseAndRemovedAtShutdown) {
  auto tree = vorn::com::details::make_value<valdrin_test::stand_in_tree>();
  // Registered before initialise, which is when the extension looks for the tree to add its
  // listener. The lambda captures tree by value, so the registration keeps its own hold on it.
  services().register_service(
      tree::device_tree_service,
      [tree](void*, void* out) {
        return valdrin::answer_pointer(com_ptr<tree::IDeviceTree>(tree.get()), out);
      },
      false);
  ASSERT_EQ(initialise(), S_OK);
  EXPECT_EQ(tree->listener_count(), 1u);
  extension_->shutdown();
  EXPECT_EQ(tree->listener_count(), 0u);
}

TEST_F(Extension, CommonCatalogIsOfferedOnTheCatalogOfferOnly) {
  std::vector<vorn::string_catalog*> offers;
  services().register_service(
      valdrin::string_catalog_offer,
      [&](void* request, void*) {
        // The request is the address of a catalog pointer, so one dereference gives the catalog.
        // The check below compares addresses, so a copy of the common catalog would not do.
        offers.push_back(*static_cast<vorn::string_catalog**>(request));
        return true;
      },
      false);
  ASSERT_EQ(initialise(), S_OK);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0], &valdrin::common_catalog());
  EXPECT_EQ(valdrin::text_of_key(*offers[0], u"Baud rate", 0), u"Baud rate");
}

TEST_F(Extension, RunningMutexIsSharedWithASecondExtensionAndAlsoHeldUnderItsFoldersName) {
  // The extension is linked into this program: its folder is the program's.
  const std::u16string folder_name = tess::folder_mutex_name(
      valdrin::running_mutex_name, std::filesystem::read_symlink("/proc/self/exe").parent_path());
  ASSERT_FALSE(folder_name.empty());
  const auto held = [&] {
    // OpenMutexW never creates a mutex and returns null when the name does not exist. The handle
    // is closed at once, because an open one would itself keep the name alive and spoil the last
    // check.
    HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, folder_name.c_str());
    if (seen) CloseHandle(seen);
    return seen != nullptr;
  };
  {
    // Neither extension is initialised, so holding the mutex does not depend on that. The second
    // still gets a handle although the name is taken, and the name vanishes once both objects are
    // released at the closing brace.
    auto first = make_extension();
    auto second = make_extension();
    EXPECT_NE(first->running_mutex(), nullptr);
    EXPECT_NE(second->running_mutex(), nullptr);
    EXPECT_TRUE(held());
  }
  EXPECT_FALSE(held());
}

TEST(ClassifyTreeEvent, OnlyTheSessionMarkAndNodeRemovalTouchRows) {
  using valdrin::tree_event_action;
  struct row {
    std::uint32_t kind, flags;
    properties::property_id property;
    tree_event_action action;
    bool removed;
  };
  const auto mark = properties::ids::session_running;
  // For kind 1 with the session mark, 0x1 has to be set and 0x2 clear: 0x1 updates the row, while
  // 0x3 and 0x0 do nothing. Adding 0x4, as in 0x5, also sets removed. Kind 2 removes the row even
  // with flags and property 0, and leaves removed false, since that field speaks of the mark and
  // not of the row.
  for (const auto& r :
       {row{1, 0x1, mark, tree_event_action::update_row, false},
        row{1, 0x5, mark, tree_event_action::update_row, true},
        row{1, 0x3, mark, tree_event_action::none, false}, row{1, 0x0, mark, tree_event_action::none, false},
        row{1, 0x1, properties::ids::port_number, tree_event_action::none, false},
        row{2, 0x0, 0, tree_event_action::remove_row, false},
        row{3, 0x1, mark, tree_event_action::none, false}}) {
    const auto e = valdrin::classify_tree_event(r.kind, r.flags, r.property);
    // Kind and flags are printed because a failure in the loop would otherwise not tell which row
    // it came from.
    EXPECT_EQ(e.action, r.action) << r.kind << " " << r.flags;
    EXPECT_EQ(e.removed, r.removed) << r.kind << " " << r.flags;
  }
}

}  // namespace
