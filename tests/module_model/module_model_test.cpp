// An extension library loaded at run time keeps its own copy of vorn (string catalog state,
// services client, settings component types) and shares what the platform makes process-wide
// (handles, registered messages, atoms, windows, the clock and the default pool).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/base/clock.hpp"
#include "platform/base/com_ptr.hpp"
#include "platform/base/event.hpp"
#include "platform/base/handle.hpp"
#include "platform/base/module.hpp"
#include "platform/window/atoms.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "tests/module_model/probe.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/core/text/localization.hpp"

namespace {

// The extension, loaded once for the whole program as the shell loads its extensions.
struct loaded_extension {
  void* library = dlopen(TESS_TEST_EXTENSION_PATH, RTLD_NOW | RTLD_LOCAL);
  tess::com_ptr<IModuleProbe> probe;

  // Any failed step leaves `probe` empty instead of throwing here; extension() turns that into a
  // test failure.
  loaded_extension() {
    if (library == nullptr) return;
    auto entry = reinterpret_cast<vorn::extension_entry_fn>(dlsym(library, vorn::extension_entry_name));
    if (entry != nullptr) entry(nullptr, CLSID_ModuleProbe, IModuleProbe::iid, nullptr, probe.put_void());
  }
};

// Loads at the first call and returns the same probe afterwards. The object is never deleted, so
// no static destructor releases the probe or unloads its code at exit. Without a probe there is
// nothing to refer to, hence the exception.
IModuleProbe& extension() {
  static loaded_extension* loaded = new loaded_extension;  // stays loaded until the process ends
  EXPECT_NE(loaded->library, nullptr) << dlerror();
  if (!loaded->probe) throw std::runtime_error("the extension handed out no probe");
  return *loaded->probe;
}

TEST(ModuleModel, EntryRefusesOtherClassesAndAggregation) {
  extension();
  // RTLD_NOLOAD succeeds only for a library already loaded, which the extension() call above
  // ensures. The handle still counts as a reference, given back by dlclose below.
  void* library = dlopen(TESS_TEST_EXTENSION_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  auto entry = reinterpret_cast<vorn::extension_entry_fn>(dlsym(library, vorn::extension_entry_name));
  ASSERT_NE(entry, nullptr);
  // Starts as a non-null filler, never dereferenced, so the null check below proves that the entry
  // itself cleared it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(entry(nullptr, IModuleProbe::iid, IModuleProbe::iid, nullptr, &object),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  // The class is the right one in the next call, so the outer object alone causes the refusal.
  tess::com_ptr<IModuleProbe> outer(&extension());
  EXPECT_EQ(entry(nullptr, CLSID_ModuleProbe, IModuleProbe::iid, outer.get(), &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(entry(nullptr, CLSID_ModuleProbe, IID_IUnknown, nullptr, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
  dlclose(library);
}

TEST(ModuleModel, ExtensionIsAModuleOfItsOwn) {
  EXPECT_NE(extension().module_handle(), nullptr);
  EXPECT_NE(extension().module_handle(), GetModuleHandleW(nullptr));
  EXPECT_EQ(tess::this_module(), GetModuleHandleW(nullptr));
}

TEST(ModuleModel, ExtensionHasItsOwnServicesClientAndLocalizationState) {
  vorn::com::details::value_on_stack<vorn::services::ServicesImpl> services;
  // Fills the program's slot first: the extension's slot still reading null shows that the two are
  // separate variables, not just two addresses.
  vorn::services::process_services = &services;
  EXPECT_NE(extension().services_slot(), static_cast<const void*>(&vorn::services::process_services));
  EXPECT_EQ(*static_cast<vorn::services::IServices* const*>(extension().services_slot()), nullptr);
  // `services` lives on this stack, so the global must let go of it before the test returns.
  vorn::services::process_services = nullptr;
  EXPECT_NE(extension().localization_record(), static_cast<const void*>(&vorn::main_module_record()));
}

TEST(ModuleModel, ComponentTypesAreRegisteredPerModule) {
  // Each module registers one type before the lookups. The two records have different type ids,
  // ending in 11 and 12, and each module must find its own and miss the other's.
  vorn::nsm::details::make_component<program_record>();
  extension().make_extension_component();
  EXPECT_TRUE(extension().can_create_component(extension_record::type_id));
  EXPECT_FALSE(extension().can_create_component(program_record::type_id));
  EXPECT_TRUE(vorn::nsm::details::create_component(program_record::type_id));
  EXPECT_FALSE(vorn::nsm::details::create_component(extension_record::type_id));
}

TEST(ModuleModel, RegisteredMessagesAndAtomsAreShared) {
  // The spellings differ in case on purpose: message names compare without case, so both modules
  // must get the same number.
  EXPECT_EQ(extension().register_message(u"Tess.Module.Model"), RegisterWindowMessageW(u"tess.module.model"));
  EXPECT_EQ(extension().process_command_message(), vorn::QVX_WM_PROCESSCOMMAND);
  const ATOM atom = extension().add_atom(u"Tess module atom");
  ASSERT_NE(atom, 0);
  EXPECT_EQ(FindAtomW(u"TESS MODULE ATOM"), atom);
  // Drops the reference that add_atom took; FindAtomW adds none.
  DeleteAtomW(atom);
}

LRESULT answer_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Doubling gives an answer that depends on the argument: 21 comes back as 42, which shows that
  // this procedure ran and its result reached the extension.
  if (message == WM_APP) return static_cast<LRESULT>(wparam) * 2;
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST(ModuleModel, ExtensionReachesTheProgramsWindows) {
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = answer_proc;
  wc.lpszClassName = u"TessModuleModelWindow";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND window = CreateWindowExW(0, wc.lpszClassName, nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(extension().send_message(window, WM_APP, 21, 0), 42);
  DestroyWindow(window);
  // The handle no longer names a window, so the send returns 0 instead of 42.
  EXPECT_EQ(extension().send_message(window, WM_APP, 21, 0), 0);
  UnregisterClassW(wc.lpszClassName, nullptr);
}

TEST(ModuleModel, HandlesClockAndPoolAreShared) {
  tess::manual_clock clock;
  // Installed before the timer starts, so that its due time is measured on the manual clock.
  tess::scoped_clock installed(clock);
  HANDLE event = extension().create_event();
  ASSERT_NE(event, nullptr);
  // An hour of the program's clock passes in no real time: the extension's pool timer follows it.
  PTP_TIMER timer = extension().start_timer(event, 3600 * 1000);
  ASSERT_NE(timer, nullptr);
  // A zero timeout only polls: the event must still be unset before the clock moves.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  clock.advance_ms(3600 * 1000);
  // The callback runs on a pool thread, so the event may be set shortly after advance_ms returns.
  EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
  // TRUE cancels callbacks not yet begun and waits for a running one, so none can touch the event
  // once it is closed.
  WaitForThreadpoolTimerCallbacks(timer, TRUE);
  CloseThreadpoolTimer(timer);
  EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
