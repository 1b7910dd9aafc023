/*
 * Creates the start-up components, initialises them in dependency order and later shuts them down.
 * Each class passes through bind_component, which creates the object, sets its error reporting
 * levels, calls initialise and records the module in the shared bound lists on success. An
 * ordinary failure just leaves that component out, while two special results end the whole start
 * by exception. Shutdown works from the same lists, backwards.
 */
#include "vintrop/components/binding.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "quarn/error.hpp"
#include "vorn/core/text/localization.hpp"

namespace vintrop {

using vorn::com::details::com_ptr;

// Splits text such as "net=2,disk" into {net, 2} and {disk, 0}; a name without "=" gets level 0. A
// trailing comma adds nothing, but "=3" gives an empty name, which ends_with accepts for every
// entry.
std::vector<error_reporting_option> parse_error_reporting(std::u16string_view value) {
  std::vector<error_reporting_option> items;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] == u',') {
      items.push_back({std::u16string(value.substr(start, i - start)), 0});
      start = ++i;
    } else if (value[i] == u'=') {
      error_reporting_option item{std::u16string(value.substr(start, i - start)), 0};
      // A level beyond the highest one is the highest one, never what is left after a wrap.
      constexpr std::uint64_t highest = INT32_MAX;
      std::uint64_t level = 0;
      // Clamping after each digit keeps the next product far below the 64-bit limit, however long
      // the number is.
      for (++i; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i)
        level = std::min<std::uint64_t>(level * 10 + std::uint64_t(value[i] - u'0'), highest);
      item.level = static_cast<std::int32_t>(level);
      items.push_back(std::move(item));
      if (i < value.size()) ++i;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < value.size()) items.push_back({std::u16string(value.substr(start)), 0});
  return items;
}

namespace {

// The entry's 8-bit characters are sign-extended to 16 bits and compared from the end.
bool ends_with(const error_reporting_entry& entry, std::u16string_view suffix) noexcept {
  // Also keeps entry.length - k from wrapping below zero in the loop.
  if (suffix.size() > entry.length) return false;
  for (std::size_t k = 1; k <= suffix.size(); ++k) {
    const auto unit = static_cast<char16_t>(
        static_cast<std::int16_t>(static_cast<signed char>(entry.name[entry.length - k])));
    if (unit != suffix[suffix.size() - k]) return false;
  }
  return true;
}

void apply_error_reporting(IUnknown* object, const std::vector<error_reporting_option>& options) {
  com_ptr<IErrorReportingSource> source;
  if (options.empty() || FAILED(object->QueryInterface(IErrorReportingSource::iid, source.put_void())) ||
      !source)
    return;
  error_reporting_entry* const* first = nullptr;
  error_reporting_entry* const* last = nullptr;
  source->get_entries(&first, &last);
  if (first == nullptr || last < first) return;
  for (auto it = first; it != last; ++it) {
    error_reporting_entry* entry = *it;
    if (entry == nullptr || entry->name == nullptr) continue;
    for (const auto& option : options) {
      if (!ends_with(*entry, option.name)) continue;
      entry->enabled = 1;
      entry->level = option.level;
      // The first matching option wins: with "net=1,subnet=3", an entry named "subnet" gets level
      // 1. Entries that match no option are left unchanged.
      break;
    }
  }
}

}  // namespace

void bind_component(component_registry& registry, const class_desc& desc, const binding_site& site,
                    bound_components& bound) {
  com_ptr<IUnknown> object;
  const HRESULT created =
      registry.create_instance(site.activator, desc.clsid, IID_IUnknown, object.put_void());
  // Tested before the general failure check, which would otherwise swallow E_ABORT as an ordinary
  // skip.
  if (created == E_ABORT) throw abort_init();
  if (FAILED(created) || !object) return;
  auto module = object.query<IExtensionModuleEx2>();
  if (!module) return;
  // Done before initialise, so the levels already apply while the component starts.
  apply_error_reporting(object.get(), site.error_reporting);
  const auto strings = vorn::find_module_strings(desc.owner->file_name);
  HRESULT result;
  try {
    result = module->initialise(site.site, site.catalog, strings, site.record);
  } catch (const quarn::details::hresult_error& e) {
    // An extension's own copy of quarn throws a type of the same name: caught here by type, its
    // HRESULT counts as the result.
    result = e.hresult();
  }
  // Only S_OK binds. Any other result, even a success code such as S_FALSE, leaves the object out
  // of the lists, so shutdown is never called on it.
  if (result == S_OK) {
    bound.modules.push_back(module);
    if (auto provider = object.query<ICommandProviderEx>()) bound.providers.push_back(std::move(provider));
    return;
  }
  if (result == E_ABORT) throw abort_init();
  if (result == HRESULT_FROM_WIN32(ERROR_NOT_READY)) throw quit_app();
}

void bind_startup_components(component_registry& registry, const binding_site& site,
                             bound_components& bound) {
  std::vector<const class_desc*> on_cycles;
  // If a component throws to end the start, those bound earlier stay in bound for the caller to
  // shut down, and the cycle messages below are not printed.
  for (const class_desc* desc : registry.sort_startup_classes(on_cycles))
    bind_component(registry, *desc, site, bound);
  for (const class_desc* desc : on_cycles)
    std::fprintf(stderr, "zentrad: start-up class %s skipped: its dependencies form a cycle\n",
                 format_guid(desc->clsid).c_str());
}

void shutdown_components(bound_components& bound) noexcept {
  // All modules are shut down, last started first, before any reference is dropped, so the objects
  // in the list still exist while the others finish. A second call finds empty lists and does
  // nothing.
  for (auto it = bound.modules.rbegin(); it != bound.modules.rend(); ++it) (*it)->shutdown();
  bound.providers.clear();
  for (auto& module : bound.modules) module.reset();
  bound.modules.clear();
}

}  // namespace vintrop
