/*
 * Moves the configuration between files, the live root record and the window. Export of the whole
 * configuration first asks for the window's state to be collected and then writes the root; import
 * reads the file into memory and hands the text to the settings store. The layout operations work
 * on the record that current_layout finds or creates: export refreshes it from the window, import
 * and reset change it and then apply it. Failures with whole configurations are returned as
 * HRESULTs, those with layout files are shown through the owner.
 */
#include "vintrop/settings_files/settings_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <system_error>

#include "platform/base/atomic_file.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "vintrop/settings_files/main_window_services.hpp"
#include "vintrop/sites/general/site_ui_impl.hpp"
#include "vorn/core/settings/nsm/load_exception.hpp"
#include "vorn/core/text/string_id.hpp"

namespace vintrop::settings_files {

namespace {

using vorn::settings::layout;
using vorn::settings::root_component;

// Each list ends with a bar so that lists can be joined: this one and all_files_types give
// "Settings|*.qvxset|All Files|*|".
constexpr std::u16string_view settings_types = u"Settings|*.qvxset|";
constexpr std::u16string_view ui_configuration_types = u"UI Configuration Files|*.tcf|";
constexpr std::u16string_view all_files_types = u"All Files|*|";
constexpr std::u16string_view error_loading_layout = u"Error loading layout";
constexpr std::u16string_view error_saving_layout = u"Error saving layout";
constexpr std::u16string_view not_a_layout_file = u"The file is not a UI configuration file.";
constexpr std::u16string_view confirm_reset =
    u"Reset the menus, toolbars and window layout to the initial configuration? Your changes to them will be "
    u"lost.";

// The catalog's text keyed by its English text.
std::u16string localized(owner& o, std::u16string_view english) {
  // The id is computed from the English text, so rewording one of the constants above also changes
  // the id it is looked up by.
  return vintrop::sites::catalog_text(&o.catalog(), vorn::string_id_of(english), english);
}

std::u16string ui_configuration_filter(owner& o) {
  return localized(o, ui_configuration_types) + localized(o, all_files_types);
}

std::filesystem::path native_path(std::u16string_view path) { return tess::utf16_to_utf8(path); }

HRESULT hresult_of_errno(int err) { return HRESULT_FROM_WIN32(win32_error_from_errno(err)); }

// The whole file, or the error as an HRESULT.
HRESULT read_whole_file(const std::filesystem::path& path, std::string& text) {
  const tess::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return hresult_of_errno(errno);
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    // A signal can interrupt the read before any byte arrives; that is no error, so the read is
    // repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return hresult_of_errno(errno);
    if (got == 0) break;
    // A read may return less than the buffer holds, so just the bytes received are added: 20000
    // bytes may come as 16384 and 3616. After a later error the text holds only the part read so
    // far.
    text.append(buffer, std::size_t(got));
  }
  return S_OK;
}

// Translates the store's load_exception and system_error into HRESULTs; exceptions of other types
// pass on to the caller.
HRESULT import_text(vorn::settings::settings_store& store, std::string_view text) {
  try {
    if (text.empty()) {
      // Nothing to take over; what is live is still saved once and kept.
      store.save_app_settings();
      // Set after the save, as the flag is meant for the saves that follow.
      store.root().dont_save = true;
      // S_FALSE is a success code, so a caller that tests with FAILED takes an empty file for a
      // success.
      return S_FALSE;
    }
    store.import_configuration(text);
    return S_OK;
  } catch (const vorn::nsm::details::load_exception&) {
    return E_INVALIDARG;
  } catch (const std::system_error& e) {
    return HRESULT_FROM_WIN32(DWORD(e.code().value()));
  }
}

// The layout of the initial settings file, or an empty one when the file, its layout component
// or its content is missing or broken.
layout initial_layout(owner& o) {
  root_component initial;
  const auto path = o.settings_store().program_folder() / initial_settings_file_name;
  if (FAILED(vorn::settings::load_settings_file(path, initial))) return {};
  auto component = initial.find_item(ui_configuration_path);
  // record_of needs a component of the matching type, so a different one at this path is treated
  // like a missing one.
  if (!component || component->get_id() != vorn::settings::ui_configuration::type_id) return {};
  // Returned by value, because the record belongs to the local root, which ends with this
  // function.
  return vorn::nsm::details::record_of<vorn::settings::ui_configuration>(*component).current;
}

// A part that is null is skipped, so a layout with toolbars only leaves the docking of the window
// alone.
void apply_layout(owner& o, const layout& l) {
  if (l.commands) o.load_toolbars(l.commands.get());
  if (l.docframe) o.load_docking_layout(l.docframe.get());
}

}  // namespace

settings_file_type settings_file_type_of(owner& o) {
  return settings_file_type_of(o.services(), &o.catalog());
}

settings_file_type settings_file_type_of(vorn::services::IServices& services,
                                         const vorn::string_catalog* catalog) {
  auto text = [catalog](std::u16string_view english) {
    return vintrop::sites::catalog_text(catalog, vorn::string_id_of(english), english);
  };
  std::u16string extension;
  // When no component answers, the string stays empty and the "qvxset" defaults remain.
  services.query_service(settings_file_extension_service, nullptr, &extension);
  settings_file_type type{text(settings_types) + text(all_files_types), u"qvxset"};
  if (!extension.empty()) {
    // The first "qvxset", 6 characters long, is exchanged: the answer "abc" turns "*.qvxset" into
    // "*.abc". A translated filter without that word stays as it is, while the default extension
    // still changes.
    if (const auto at = type.filter.find(u"qvxset"); at != std::u16string::npos)
      type.filter.replace(at, 6, extension);
    type.default_extension = std::move(extension);
  }
  return type;
}

ISettingsHelperSite::file_result export_settings_file(owner& o,
                                                      const ISettingsHelperSite::file_request& request) {
  // The handler behind this query is collect_ui_settings. It runs before the dialog, so the live
  // record is brought up to date even if the user then cancels.
  o.services().query_service(collect_ui_settings_service, nullptr, nullptr);
  const settings_file_type type = settings_file_type_of(o);
  std::optional<std::u16string> path = request.path;
  if (path->empty())
    path = o.dialogs().save_file(request.owner ? request.owner : o.window(), type.filter,
                                 type.default_extension, settings_file_dialog_client);
  if (!path || path->empty()) return {E_INVALIDARG, {}};
  return {vorn::settings::save_settings_file(native_path(*path), o.settings_store().root()), *path};
}

ISettingsHelperSite::file_result import_settings_file(owner& o,
                                                      const ISettingsHelperSite::file_request& request) {
  const settings_file_type type = settings_file_type_of(o);
  std::optional<std::u16string> path = request.path;
  if (path->empty())
    path = o.dialogs().open_file(request.owner ? request.owner : o.window(), type.filter,
                                 settings_file_dialog_client);
  if (!path || path->empty()) return {E_INVALIDARG, {}};
  std::string text;
  // The file is read to its end before the store is touched, so a read error leaves the live
  // record unchanged.
  if (const HRESULT hr = read_whole_file(native_path(*path), text); FAILED(hr)) return {hr, *path};
  return {import_text(o.settings_store(), text), *path};
}

// The reference points into the component held by the root, so fetch it anew after anything that
// may replace that component, such as an import of settings. A component of another type at the
// path is replaced by a fresh one.
layout& current_layout(owner& o) {
  root_component& root = o.settings_store().root();
  auto component = root.find_item(ui_configuration_path);
  if (!component || component->get_id() != vorn::settings::ui_configuration::type_id) {
    component = vorn::settings::create_ui_configuration();
    root.set_item(ui_configuration_path, component);
  }
  return vorn::nsm::details::record_of<vorn::settings::ui_configuration>(*component).current;
}

void export_ui_configuration(owner& o) {
  const auto path =
      o.dialogs().save_file(o.window(), ui_configuration_filter(o), u"tcf", ui_configuration_dialog_client);
  if (!path || path->empty()) return;
  // The record is refreshed only once a path is chosen, so cancelling changes nothing; a failed
  // write, however, leaves the refreshed record in place.
  layout& current = current_layout(o);
  current.commands = o.save_toolbars();
  current.docframe = o.save_docking_layout();
  if (const std::error_code ec =
          tess::write_file_atomically(native_path(*path), save_layout_to_json(current)))
    o.show_error(localized(o, error_saving_layout) + u"\n\n" + tess::utf8_to_utf16(ec.message()));
}

void import_ui_configuration(owner& o) {
  const auto path =
      o.dialogs().open_file(o.window(), ui_configuration_filter(o), ui_configuration_dialog_client);
  if (!path || path->empty()) return;
  try {
    // Non-blocking: opening a FIFO must not hold the UI thread (the read refuses it).
    const tess::unique_fd fd(::open(native_path(*path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
      // Taken first, because the calls that build the message may overwrite errno.
      const std::string reason = std::system_category().message(errno);
      o.show_error(localized(o, error_loading_layout) + u"\n\n" + *path + u"\n" +
                   tess::utf8_to_utf16(reason));
      return;
    }
    // Read into copies, so that a broken file leaves the record as it was.
    layout& current = current_layout(o);
    // Cloned because copying the pointers would let the load write into the live components. A
    // part the record lacks starts as null.
    layout incoming{current.commands ? current.commands->clone() : component_ptr(),
                    current.docframe ? current.docframe->clone() : component_ptr()};
    const HRESULT hr = vorn::settings::load_layout_file(fd.get(), incoming);
    if (FAILED(hr)) {
      o.show_error(localized(o, error_loading_layout) + u"\n\n" + *path + u"\n" +
                   localized(o, not_a_layout_file));
      return;
    }
    current = std::move(incoming);
    // Applies from the record, as incoming has been moved from.
    apply_layout(o, current);
  } catch (const std::exception&) {
    // An exception from apply_layout ends here too; the record has then already been replaced.
    o.show_error(localized(o, error_loading_layout));
  }
}

void reset_ui_configuration(owner& o) {
  const layout initial = initial_layout(o);
  // Checked before the question, so the user is not asked when there is nothing to reset to.
  if (!initial.commands && !initial.docframe) return;
  if (!o.ask_yes_no(localized(o, confirm_reset))) return;
  layout& current = current_layout(o);
  if (initial.commands) current.commands = initial.commands;
  if (initial.docframe) current.docframe = initial.docframe;
  // Applies initial and not current: a part missing from the file would otherwise be reloaded from
  // the record, which may be older than what the window shows.
  apply_layout(o, initial);
}

void reset_toolbars_to_initial(owner& o) {
  const layout initial = initial_layout(o);
  // The record catches up when the window is next collected, since that saves the toolbars then
  // shown.
  if (initial.commands) o.load_toolbars(initial.commands.get());
}

}  // namespace vintrop::settings_files
