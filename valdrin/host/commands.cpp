/*
 * Runs parts of the extension from the command line and prints what they do. The create command
 * loads the built module and calls its exported entry with a minimal activator, while menus fills
 * a command site inside this process and lists the result. The two state commands put values into
 * a 16-slot array and ask the extension's visibility and enabling rules about it. Bad arguments
 * exit with 2 and a module that cannot be loaded with 1; a failing HRESULT from create is printed
 * as a result and exits with 0.
 */
#include "valdrin/host/commands.hpp"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "platform/base/utf.hpp"
#include "valdrin/commands.hpp"
#include "valdrin/host/activator_part.hpp"
#include "valdrin/module.hpp"
#include "valdrin/strings.hpp"
#include "vintrop/builtins/builtin_commands.hpp"
#include "vintrop/builtins/default_layout.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/components/activator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace valdrinhost {
namespace {

using vorn::com::details::com_ptr;

// An activator that only hands out its service registry.
class services_only_activator
    : public vorn::com::details::object<services_only_activator, activator_part<services_only_activator>> {
 public:
  // activator_part::GetServices reaches this member by its name through self(), so it has to stay
  // accessible and be called services.
  com_ptr<vorn::services::IServices> services{vorn::com::details::make_value<vorn::services::ServicesImpl>()};
};

// Stands in for an outer object; creators must refuse it before they allocate anything.
class outer_object : public vorn::com::details::object<outer_object, vorn::IActivator2> {
 public:
  HRESULT CreateInstanceByName(const char16_t*, REFIID, void**, IUnknown*) override { return E_NOTIMPL; }
  HRESULT CreateInstance(REFCLSID, REFIID, void**, IUnknown*) override { return E_NOTIMPL; }
  CLSID GetClassIdByName(const char16_t*, std::size_t) override { return GUID_NULL; }
  vorn::services::IServices* GetServices() override { return nullptr; }
  std::uint32_t GetClassFlags(REFCLSID) override { return 0; }
};

int usage(const char* text) {
  std::fprintf(stderr, "usage: valdrinhost %s\n", text);
  return 2;
}

// Accepts exactly "0" and "1"; anything else, such as "true" or an empty text, is null, which the
// caller answers with its usage line.
std::optional<bool> parse_flag(const std::string& text) {
  if (text == "0") return false;
  if (text == "1") return true;
  return std::nullopt;
}

// Slot values from "sN=V" arguments (unnamed slots 0); false for a malformed argument.
bool parse_slots(const args_t& args, std::size_t first, std::array<std::uintptr_t, 16>& values) {
  values.fill(0);
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto eq = a.find('=');
    // The shortest valid form is "s1=1". "s=12" fails because eq is 1, and "s12=" because nothing
    // follows the sign.
    if (a.size() < 4 || a[0] != 's' || eq == std::string::npos || eq < 2 || eq + 1 >= a.size()) return false;
    try {
      std::size_t used = 0;
      const unsigned long slot = std::stoul(a.substr(1, eq - 1), &used);
      // For "s14=0x10" eq is 3, so the slot text is "14" and used must be 2; "s1x=1" stops after
      // one digit and is refused. The bound of 16 protects the write below.
      if (used != eq - 1 || slot >= values.size()) return false;
      // Base 0 takes decimal, 0x and octal values, so "s14=0x10" stores 16.
      const unsigned long long value = std::stoull(a.substr(eq + 1), &used, 0);
      if (used != a.size() - eq - 1) return false;
      values[slot] = static_cast<std::uintptr_t>(value);
    } catch (const std::exception&) {
      return false;
    }
  }
  return true;
}

void print_list(vorn::commands::ICommandSiteEx& site, std::u16string_view name) {
  std::string line = tess::utf16_to_utf8(name) + ":";
  const auto list = site.GetCommandList(valdrin::command_id(name), false, 0);
  bool first = true;
  // Without a list only the name and its colon are printed. An entry that has no command shows as
  // a dash.
  if (list)
    for (const auto& entry : shown_entries(*list)) {
      line += first ? " " : ", ";
      first = false;
      line += entry.command ? vorn::commands::command_name_utf8(entry.id()) : "\xE2\x80\x93";
    }
  std::puts(line.c_str());
}

}  // namespace

int run_create(const args_t& args) {
  if (args.size() < 2 || args.size() > 3) return usage("create CLSID IID [outer]");
  const auto clsid = parse_guid(args[0]);
  const auto iid = parse_guid(args[1]);
  if (!clsid || !iid) return usage("create CLSID IID [outer]");
  // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, rather than in a
  // later call. RTLD_NODELETE keeps the module's code mapped for the rest of the process.
  void* library = ::dlopen(TESS_VALDRIN_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library) {
    std::fprintf(stderr, "valdrinhost: %s\n", ::dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<vorn::extension_entry_fn>(::dlsym(library, vorn::extension_entry_name));
  if (!entry) return 1;
  // Both objects are declared ahead of the call and so outlive the created object, which is
  // released further down.
  auto activator = vorn::com::details::make_value<services_only_activator>();
  auto outer = vorn::com::details::make_value<outer_object>();
  void* object = nullptr;
  // The third argument counts only by being there; its text is not looked at.
  const HRESULT hr =
      entry(activator.get(), *clsid, *iid, args.size() == 3 ? outer->primary_unknown() : nullptr, &object);
  std::string line;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  line = code;
  if (SUCCEEDED(hr) && object) {
    auto* unknown = static_cast<IUnknown*>(object);
    // AddRef returns the new count, so one less is what the entry handed over: an object returned
    // with one reference makes AddRef give 2 and prints refs=1. The first Release undoes this
    // probe, the second gives up the reference the entry returned.
    const ULONG refs = unknown->AddRef() - 1;
    unknown->Release();
    line += " refs=" + std::to_string(refs);
    unknown->Release();
  }
  std::puts(line.c_str());
  return 0;
}

int run_menus(const args_t& args) {
  if (!args.empty()) return usage("menus");
  auto site = vorn::com::details::make_value<vorn::commands::CommandSiteExImpl>();
  // The built-in commands and menus are in place before the extension's own are added. State keys,
  // commands and menus then follow in the order of AddCommands and AddMenus.
  vintrop::builtins::add_default_commands(*site, nullptr, nullptr);
  vintrop::builtins::build_default_menus(*site, nullptr);
  auto& catalog = valdrin::module_catalog();
  valdrin::bind_module_catalog(catalog, nullptr, {}, nullptr, valdrin::module_handle());
  valdrin::register_state_keys(*site);
  // The empty handler is enough here, since the commands are only listed and not run.
  auto batch = valdrin::make_command_batch(catalog, {});
  valdrin::register_commands(*site, batch);
  valdrin::add_menus(*site, valdrin::text_of(catalog, valdrin::text_ids::toolbar_name));
  site->UpdateCommands();
  HACCEL table = nullptr;
  // The keys printed below are read from accelerator_set after this build, not from the table
  // handle.
  site->build_accelerators(&table);
  for (const std::u16string_view name :
       {u"MenuRoot", u"MenuFile", u"MenuEdit", u"MenuHelp", u"DevicesToolbar"})
    print_list(*site, name);
  for (const ACCEL& a : site->accelerator_set())
    std::printf("%s fVirt=0x%02X key=0x%02X\n", vorn::commands::command_name_utf8(a.cmd).c_str(),
                static_cast<unsigned>(a.fVirt), static_cast<unsigned>(a.key));
  return 0;
}

int run_session_states(const args_t& args) {
  if (args.size() != 2) return usage("session-states S14 S15");
  const auto s14 = parse_flag(args[0]);
  const auto s15 = parse_flag(args[1]);
  if (!s14 || !s15) return usage("session-states S14 S15");
  // Slots other than the two set here stay 0, so the output depends on these two flags alone.
  std::array<std::uintptr_t, 16> values{};
  values[valdrin::device_selected_state] = *s14;
  values[valdrin::session_running_state] = *s15;
  for (const std::u16string_view name : {u"SessionStart", u"SessionStop", u"SessionEdit"})
    std::printf("%s v=%d e=%d\n", tess::utf16_to_utf8(name).c_str(),
                int(valdrin::command_visible(name, values)), int(valdrin::command_enabled(name, values)));
  return 0;
}

int run_rule(const args_t& args) {
  std::array<std::uintptr_t, 16> values{};
  // The emptiness test comes first because args[0] is the command; slots start at index 1.
  if (args.empty() || !parse_slots(args, 1, values)) return usage("rule COMMAND [sN=V...]");
  try {
    // An out_of_range thrown by the rule lookup is answered with the usage line, like a malformed
    // slot.
    std::printf("e%d\n", int(valdrin::command_enabled(tess::utf8_to_utf16(args[0]), values)));
  } catch (const std::out_of_range&) {
    return usage("rule COMMAND [sN=V...]");
  }
  return 0;
}

}  // namespace valdrinhost
