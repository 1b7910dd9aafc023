// vintrophost settings-search QUERY…, search-words [--lang CODE] TEXT, settings-props: the
// settings search index over every page of the shell (its theme and command sites stood in for),
// the index's words of a text, and the rows of the property model, with the English built-in
// catalog and default settings, headless.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/utf.hpp"
#include "vintrop/builtins/builtin_commands.hpp"
#include "vintrop/builtins/default_layout.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/host/command.hpp"
#include "vintrop/settings_ui/general_page.hpp"
#include "vintrop/settings_ui/search_index.hpp"
#include "vintrop/settings_ui/search_words.hpp"
#include "vintrop/settings_ui/standalone_settings.hpp"
#include "vintrop/sites/general/show_message_box.hpp"
#include "vintrop/sites/theme/theme_site_impl.hpp"
#include "vorn/core/base/com/value.hpp"

namespace {

using namespace vorn::settings;

// The last argument makes setenv replace a value already in the environment. Callers run this
// before they create the settings environment.
void stay_headless() { setenv("TESS_DISPLAY", "headless", 1); }

class theme_colors : public vorn::com::details::object<theme_colors, vorn::theme::theme_site_impl> {};

// What the main window lends the settings pages: the theme site of the Colors page and the
// command site, with the shell's own commands and menus, of the Keyboard and Commands pages.
class page_sites final : public IUnknown {
 public:
  explicit page_sites(vorn::string_catalog* catalog) {
    colors_->refresh();
    // Commands come before the menus, and UpdateCommands() follows both, so the pages meet a
    // filled command site.
    vintrop::builtins::add_default_commands(*commands_, catalog, nullptr);
    vintrop::builtins::build_default_menus(*commands_, catalog);
    commands_->UpdateCommands();
    // Published last, once both sites are ready, because pages reach them through this global
    // pointer.
    vintrop::sites::site_provider = this;
  }
  ~page_sites() override {
    // Clears the pointer only if it still names this object, so a provider set later is not
    // removed, and no pointer to a destroyed object stays behind.
    if (vintrop::sites::site_provider == this) vintrop::sites::site_provider = nullptr;
  }
  // The global pointer holds the address of one particular object; a copy would not be the
  // registered provider.
  page_sites(const page_sites&) = delete;
  page_sites& operator=(const page_sites&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The request is passed on to the site that implements the interface, so the caller gets that
    // site's own pointer and its reference is counted there, not on this object. Any other
    // interface leaves the result null.
    if (riid == vorn::theme::IThemeSite::iid) return colors_->QueryInterface(riid, object);
    if (riid == vorn::commands::ICommandSiteCustomize::iid) return commands_->QueryInterface(riid, object);
    return E_NOINTERFACE;
  }
  // The counts are constant because the object lives on the stack of run_settings_search();
  // Release() must not delete it, and its scope alone ends its life.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

 private:
  vorn::com::details::com_ptr<theme_colors> colors_ = vorn::com::details::make_value<theme_colors>();
  vorn::com::details::com_ptr<vorn::commands::CommandSiteExImpl> commands_ =
      vorn::com::details::make_value<vorn::commands::CommandSiteExImpl>();
};

int run_settings_search(const vintrophost::args_t& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: vintrophost settings-search QUERY...\n");
    return 2;
  }
  stay_headless();
  standalone_settings environment;
  // Created after the environment whose catalog it uses and before the index, so the index is
  // destroyed first and the catalog last.
  page_sites sites(&environment.catalog());
  search_index index;
  index.start("en");
  // Queries start only after this wait, so each one is ranked against the finished index.
  index.await();
  for (const std::string& query : args) {
    std::string line = query + ":";
    const auto results = index.ranked(tess::utf8_to_utf16(query));
    // A query without matches prints as "query: -", so every argument has its line; a match adds
    // its title with the score in brackets.
    if (results.empty()) line += " -";
    for (const auto& [title, score] : results)
      line += " " + tess::utf16_to_utf8(title) + "(" + std::to_string(score) + ")";
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

int run_search_words(const vintrophost::args_t& args) {
  std::string language = "en";
  std::size_t at = 0;
  // The flag counts only with a value after it. A lone --lang is therefore taken as the text to
  // split, while --lang with a code and no text prints the usage.
  if (args.size() >= 2 && args[0] == "--lang") {
    language = args[1];
    at = 2;
  }
  if (args.size() <= at) {
    std::fprintf(stderr, "usage: vintrophost search-words [--lang CODE] TEXT\n");
    return 2;
  }
  word_stemmer stemmer(search_locale(language));
  std::string line;
  std::string text;
  // Joins the remaining arguments with single spaces, so unquoted words give the same text as one
  // quoted argument.
  for (std::size_t i = at; i < args.size(); ++i) text += (i > at ? " " : "") + args[i];
  for (const std::string& stem : stems_of(stemmer, tess::utf8_to_utf16(text)))
    line += (line.empty() ? "" : " ") + stem;
  std::printf("%s\n", line.c_str());
  return 0;
}

// Describes what a row can hold: an integer row gives its range, such as 0..100, an enumeration
// its values, and any other kind an empty string. The kind field decides the static_cast, so it
// must match the row's real type.
std::string values_of(const SetBase& row) {
  if (row.kind == row_kind::integer) {
    const auto& integer = static_cast<const SetInteger&>(row);
    return std::to_string(integer.minimum) + ".." + std::to_string(integer.maximum);
  }
  if (row.kind != row_kind::enumeration) return {};
  const auto& enumeration = static_cast<const SetEnum&>(row);
  std::string out;
  for (std::size_t i = 0; i < enumeration.values.size(); ++i) {
    if (i > 0) out += ", ";
    // Marks the value being edited: with three values A, B, C and edited at 1 the result is "A,
    // *B, C". An index outside the list marks none.
    if (std::int32_t(i) == enumeration.edited) out += "*";
    out += tess::utf16_to_utf8(enumeration.values[i]);
  }
  return out;
}

int run_settings_props(const vintrophost::args_t& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: vintrophost settings-props\n");
    return 2;
  }
  stay_headless();
  standalone_settings environment;
  for (auto& [name, group] : collect_prop_groups(environment.settings(), &environment.catalog())) {
    for (const auto& row : group.rows()) {
      // Editing begins before the row is printed because values_of() reads the edited index for
      // its star.
      row->begin_edit();
      std::printf("%s|%s|%d|%d|%s|%s\n", tess::utf16_to_utf8(group.display_name).c_str(), row->key.c_str(),
                  int(row->kind), row->image_index(), tess::utf16_to_utf8(row->text()).c_str(),
                  values_of(*row).c_str());
    }
  }
  return 0;
}

vintrophost::command_registration settings_search_reg{
    {"settings-search", "settings-search QUERY...", &run_settings_search}};
vintrophost::command_registration search_words_reg{
    {"search-words", "search-words [--lang CODE] TEXT", &run_search_words}};
vintrophost::command_registration settings_props_reg{
    {"settings-props", "settings-props", &run_settings_props}};

}  // namespace
