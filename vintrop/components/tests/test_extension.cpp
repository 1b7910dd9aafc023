// A test extension library: its own copy of vorn, only "DllGetClassObject4" exported.
#include "vintrop/components/tests/test_extension.hpp"

#include <array>
#include <stdexcept>
#include <string>

#include "quarn/error.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/components/extension_interfaces.hpp"
#include "vorn/core/base/com/creator.hpp"

namespace {

using namespace test_extension;
using vorn::com::details::com_ptr;

// One class plays all the behaviours that have a start-up module; kind_ decides what initialise
// returns and which interfaces are admitted. Each call is reported to the log with the index, so
// the test can check the order across several components.
class component : public vorn::com::details::object<component, IExtensionModuleEx2, ICommandProviderEx,
                                                    IErrorReportingSource> {
 public:
  component(std::uint8_t index, behaviour kind, com_ptr<ITestLog> log)
      : index_(index), kind_(kind), log_(log) {}
  // Written when the last reference goes. log_ is still usable here, as members are destroyed
  // after the destructor's body.
  ~component() { write("release"); }

  // The class implements all three interfaces, so those that do not belong to the chosen behaviour
  // are hidden here. The others go to the base lookup.
  void* find_interface(REFIID riid) noexcept {
    if (riid == ICommandProviderEx::iid && kind_ != behaviour::provider &&
        kind_ != behaviour::failing_commands)
      return nullptr;
    if (riid == IErrorReportingSource::iid && kind_ != behaviour::reports_errors) return nullptr;
    return object_base::find_interface(riid);
  }

  HRESULT initialise(ISiteUI*, const vorn::string_catalog*, std::span<const std::uint8_t>,
                     vorn::localization_module_record*) override {
    // Logged before the switch, so failing and throwing behaviours leave their "init" line too.
    write("init");
    switch (kind_) {
      case behaviour::provider:
      case behaviour::module_only:
      case behaviour::failing_commands:
        return S_OK;
      case behaviour::not_impl:
        return E_NOTIMPL;
      case behaviour::s_false:
        return S_FALSE;
      case behaviour::abort:
        return E_ABORT;
      case behaviour::not_ready:
        return HRESULT_FROM_WIN32(ERROR_NOT_READY);
      case behaviour::reports_errors:
        // Shows what the caller wrote into the entries, provided it changed them before this call.
        // Untouched entries give "entries port.serial=0/0 serialport=0/0 endx=0/0".
        if (log_) {
          std::string line = "entries";
          for (const auto* entry : entry_list_) {
            if (entry == nullptr) continue;
            line += ' ';
            line.append(entry->name, entry->length);
            line += '=';
            line += std::to_string(entry->enabled);
            line += '/';
            line += std::to_string(entry->level);
          }
          log_->write(line.c_str());
        }
        return S_OK;
      case behaviour::throws_abort:
        quarn::details::throw_hresult(E_ABORT);
      // The entry function turns away the behaviours not listed above before a component is made.
      default:
        return E_FAIL;
    }
  }
  // A half-open range: last points one past the final element. Both pointers lead into this object
  // and are valid only while it lives.
  void get_entries(error_reporting_entry* const** first, error_reporting_entry* const** last) override {
    *first = entry_list_.data();
    *last = entry_list_.data() + entry_list_.size();
  }
  // The co_return makes this a coroutine, so the exception goes to the promise behind the returned
  // future instead of leaving the body directly.
  quarn::details::future<> AddCommands(vorn::commands::ICommandSiteEx*) override {
    write("commands");
    if (kind_ == behaviour::failing_commands) throw std::runtime_error("the commands of a component failed");
    co_return;
  }
  void AddMenus(vorn::commands::ICommandSiteEx*) override { write("menus"); }
  void SubscribeStates(vorn::commands::ICommandSiteEx*) override { write("states"); }
  void shutdown() override { write("shutdown"); }
  void create_pane(IDockableSite*) override { write("pane"); }

 private:
  using object_base =
      vorn::com::details::object<component, IExtensionModuleEx2, ICommandProviderEx, IErrorReportingSource>;
  // Gives lines such as "init 3"; without a log nothing is written.
  void write(const char* what) {
    if (log_) log_->write((std::string(what) + " " + std::to_string(index_)).c_str());
  }
  std::uint8_t index_;
  behaviour kind_;
  com_ptr<ITestLog> log_;
  error_reporting_entry entries_[3] = {
      {"port.serial", 11, 0, 0}, {"serialport", 10, 0, 0}, {"endx", 4, 0, 0}};
  // The null in second place is intended: a reader of the list has to skip it. The pointers refer
  // to this object's own entries_.
  std::array<error_reporting_entry*, 4> entry_list_ = {&entries_[0], nullptr, &entries_[1], &entries_[2]};
};

// An object that is no start-up component.
class plain : public vorn::com::details::object<plain, ITestLog> {
 public:
  void write(const char*) override {}
};

}  // namespace

HRESULT DllGetClassObject4(vorn::IActivator* activator, REFCLSID clsid, REFIID riid, IUnknown* outer,
                           void** object) {
  // The result is cleared before the other checks, so a refused request leaves a null pointer.
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // Data1 marks the CLSIDs made by class_id; Data4[7] then holds the behaviour and Data4[6] the
  // index.
  if (clsid.Data1 != 0x7E570000u) return CLASS_E_CLASSNOTAVAILABLE;
  const auto kind = static_cast<behaviour>(clsid.Data4[7]);
  if (kind == behaviour::create_fails) return E_FAIL;
  if (kind == behaviour::no_module)
    return vorn::com::details::make_value<plain>()->QueryInterface(riid, object);
  if (kind > behaviour::failing_commands) return CLASS_E_CLASSNOTAVAILABLE;
  com_ptr<ITestLog> log;
  // If the activator does not offer ITestLog, log stays null and the component works silently.
  if (activator) activator->QueryInterface(ITestLog::iid, log.put_void());
  // QueryInterface takes the caller's reference before the temporary one is dropped. If riid is
  // refused, the component is destroyed at once and logs its "release".
  return vorn::com::details::make_value<component>(clsid.Data4[6], kind, log)->QueryInterface(riid, object);
}
