/*
 * Prepares what the user interface is built from: the program folder's packages, the components
 * bound from them and the commands they offer. start_startup_work moves to the thread pool and
 * drives the sequence, whose order matters: packages enter the registry before binding uses it,
 * and commands come from the providers that binding left in bound. The window and bound are held
 * by reference, so both must outlive the returned future.
 */
#include "vintrop/shell/startup_work.hpp"

#include <optional>

#include "platform/base/module.hpp"
#include "platform/base/resource.hpp"
#include "quarn/error.hpp"
#include "quarn/thread_pool.hpp"
#include "quarn/when_all.hpp"
#include "vintrop/builtins/builtin_commands.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vintrop::shell {

namespace {

// The program's own vector icon collection.
constexpr int program_icons_resource = 132;

// Wraps the result of AddCommands in a future<> that when_all can take. It holds only raw
// pointers, so the caller must keep the provider alive until it finishes.
quarn::details::future<> add_commands(ICommandProviderEx* provider, vorn::commands::ICommandSiteEx* site) {
  co_await provider->AddCommands(site);
}

}  // namespace

void load_components(main_window& window, bound_components& bound) {
  auto& options = window.options();
  options.add_option(u"error-reporting", u"error-reporting").set_default(std::u16string_view());
  options.add_option(u"beta-path", u"beta-path").set_default(std::u16string());
  options.add_option(u"download-beta", u"download-beta").set_default(std::u16string_view());
  options.add_switch(u"clear-beta", u"clear-beta");
  options.add_switch(u"m", u"minimize");
  options.add_option(u"corrections", u"corrections").set_default(std::u16string_view());
  const vorn::cmd_line_parse_flags ignore_unknown{.ignore_unknown = true, .skip_required = false};
  // This first pass supplies the corrections and error-reporting values that are needed before
  // binding.
  options.parse(window.command_line(), ignore_unknown);
  // A translator's run: texts corrected in place are used and written to "<prefix>.<time>.xml"
  // when the program ends. On before the components copy the mode into their catalogs.
  if (const auto* corrections = options.find_long(u"corrections");
      corrections->present && window.config().catalog != nullptr) {
    window.config().catalog->corrections_file_prefix = corrections->get<std::u16string_view>();
    window.config().catalog->corrections_active = true;
  }
  binding_site site;
  site.activator = window.activator();
  site.site = &window;
  site.catalog = window.config().catalog;
  site.record = window.config().module_record;
  // The lookup is used unchecked because the option was declared above; when the command line
  // lacks it, its default is what gets parsed.
  site.error_reporting =
      parse_error_reporting(options.find_long(u"error-reporting")->get<std::u16string_view>());
  bind_startup_components(window.registry(), site, bound);
  // Reads the same line again, so that options declared during binding get their values too.
  options.parse(window.command_line(), ignore_unknown);
}

quarn::details::future<provider_list> start_startup_work(main_window& window, bound_components& bound) {
  co_await quarn::details::resume_on_thread_pool{};
  window.register_icons(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(program_icons_resource));
  // The future is empty when nothing was opened ahead or it was already taken, and then the folder
  // is opened here.
  auto opened = window.take_opened_packages();
  if (!opened) opened = open_program_packages(window.program_folder());
  add_component_packages(window.registry(), co_await opened);
  load_components(window, bound);
  // The copy keeps a reference to each provider across the wait below, while add_commands has only
  // raw pointers.
  provider_list providers = bound.providers;
  std::vector<quarn::details::future<>> pending;
  // One slot more than the providers, for the built-in commands: 3 providers give 4 futures.
  pending.reserve(providers.size() + 1);
  pending.push_back(vintrop::builtins::start_default_commands(
      window, window.config().catalog, window.language_combo_factory(), window.async_context().cancellation));
  for (auto& provider : providers) pending.push_back(add_commands(provider.get(), &window));
  co_await quarn::details::when_all(std::move(pending));
  co_return providers;
}

// The folder is taken by value because the coroutine still reads it after moving to the pool, when
// a caller's temporary could be gone.
quarn::details::future<std::vector<package_contents>> open_program_packages(std::filesystem::path folder) {
  co_await quarn::details::resume_on_thread_pool{};
  // Checked before the keys are loaded, so a folder without packages needs none.
  if (find_package_files(folder).empty()) co_return std::vector<package_contents>{};
  std::optional<package_crypto> crypto;
  try {
    crypto.emplace(package_crypto::from_folder(folder));
  } catch (const quarn::details::hresult_error&) {
    // Without the program's keys no package can be checked: each is skipped as a refused one is.
    co_return std::vector<package_contents>{};
  }
  co_return open_component_packages(*crypto, folder);
}

// Returns at once when f is ready, otherwise blocks the caller until it is; the result is not
// taken here.
void ui_block_wait(const quarn::details::future_base& f) {
  if (!f.ready()) quarn::details::wait_for_future(f);
}

}  // namespace vintrop::shell
