// Queue builders: the steps of each operation over the feature walks and the components.
#include "setup/engine/operation_queues.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "platform/base/atomic_file.hpp"
#include "platform/base/environment.hpp"
#include "platform/base/guid.hpp"
#include "platform/base/utf.hpp"
#include "quarn/error.hpp"
#include "setup/engine/desktop_exec.hpp"
#include "setup/engine/detail/registry_snapshot.hpp"
#include "setup/engine/file_io.hpp"
#include "setup/engine/os_version.hpp"
#include "setup/engine/package.hpp"
#include "setup/engine/protected_folders.hpp"
#include "setup/engine/registry_key.hpp"
#include "setup/engine/uninstall_entry.hpp"

namespace fs = std::filesystem;

namespace setup {
namespace {

// The record of the folders that setup owns for the product.
fs::path owned_file(const fs::path& journal_folder, std::string_view app_id);

// A folder path in one form: normal, without a trailing "/".
fs::path normal_folder(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

fs::path to_path(std::u16string_view text) { return fs::path(tess::utf16_to_utf8(text)); }

bool is_within(const fs::path& base, const fs::path& path) {
  const fs::path b = normal_folder(base), p = normal_folder(path);
  if (p == b) return true;
  const std::string bs = b.string() == "/" ? "/" : b.string() + "/";
  return p.string().starts_with(bs);
}

// `base` joined with a relative name of the configuration; a name that is absolute or leaves
// `base` is refused for the component (E_INVALIDARG).
fs::path join_inside(const fs::path& base, std::u16string_view name) {
  std::u16string rel(name);
  std::replace(rel.begin(), rel.end(), u'\\', u'/');
  const fs::path p = to_path(rel);
  if (rel.empty() || p.is_absolute()) quarn::details::throw_hresult(E_INVALIDARG);
  const fs::path joined = (base / p).lexically_normal();
  if (!is_within(base, joined) || normal_folder(joined) == normal_folder(base))
    quarn::details::throw_hresult(E_INVALIDARG);
  return joined;
}

// An expanded path that must be absolute (a relative one came from an empty property).
fs::path absolute_path(std::u16string_view expanded) {
  const fs::path p = to_path(expanded);
  if (!p.is_absolute() || expanded.find(invalid_property_syntax) != std::u16string_view::npos)
    quarn::details::throw_hresult(E_INVALIDARG);
  return p.lexically_normal();
}

// A desktop-entry string value: one line.
std::string entry_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

class builder {
 public:
  builder(package& pkg, const owned_folders& owned, action_queue& queue)
      : pkg_(pkg),
        owned_(owned),
        queue_(queue),
        descend_all_(pkg.command_line().operation == change_features) {}

  HRESULT build() {
    switch (pkg_.command_line().operation) {
      case install:
        build_install();
        return S_OK;
      case upgrade:
        build_upgrade();
        return S_OK;
      case change_features:
        build_change();
        return S_OK;
      case uninstall:
        build_uninstall();
        return S_OK;
      default:
        return E_INVALIDARG;
    }
  }

 private:
  using component_step = std::function<void(component_t&)>;

  static bool taken(const feature_t& f, bool installing) {
    return !f.has_id || (f.requested != f.installed && f.requested == (installing ? 1 : 0));
  }

  bool conditions_met(const component_t& c) const {
    return std::all_of(c.conditions.begin(), c.conditions.end(),
                       [&](const std::u16string& name) { return !pkg_.get_property(name, false).empty(); });
  }

  void walk(bool installing, const component_step& step) {
    walk_at(pkg_.feature_root(), installing, &step, nullptr);
  }
  void walk_features(bool installing, const std::function<void(feature_t&)>& step) {
    walk_at(pkg_.feature_root(), installing, nullptr, &step);
  }
  void walk_at(feature_t* f, bool installing, const component_step* step,
               const std::function<void(feature_t&)>* feature_step) {
    if (!f) return;
    const bool take = taken(*f, installing);
    if (take && feature_step) (*feature_step)(*f);
    if (take && step) {
      for (component_t* c : f->components) {
        if (!conditions_met(*c)) continue;
        // A component whose entries cannot be made is skipped for this step only.
        try {
          (*step)(*c);
        } catch (const quarn::details::hresult_error&) {
        }
      }
    }
    if (take || descend_all_)
      for (auto& child : f->children) walk_at(child.get(), installing, step, feature_step);
  }

  fs::path install_folder(component_t& c) {
    if (c.install_dir.find(u"$(STARTMENU)") != std::u16string::npos &&
        pkg_.get_property(u"STARTMENU", true).empty())
      quarn::details::throw_hresult(E_INVALIDARG);
    pkg_.set_property(u"ASSEMBLY", c.name);
    return absolute_path(pkg_.expand(c.install_dir, true));
  }

  // A file of the component in the package that the queue reads.
  fs::path package_file(const component_t& c, bool x64, std::u16string_view name) {
    package_source* source = pkg_.main_source();
    fs::path folder = source ? source->folder() : fs::path();
    folder = folder / "Components" / tess::utf16_to_utf8(c.name);
    const fs::path file = join_inside(x64 ? folder / "x64" : folder, name);
    if (source) source->need(file);
    return file;
  }

  void add_folders(component_t& c, bool create, bool with_install_folder) {
    if (with_install_folder) pkg_.add_folder(normal_folder(install_folder(c)).u16string(), create, false);
    for (const auto& folder : c.folders)
      pkg_.add_folder(normal_folder(absolute_path(pkg_.expand(folder.path, true))).u16string(), create,
                      folder.flag);
  }

  void queue_folders_create() {
    for (const auto& [path, force] : pkg_.folders()) queue_.add(create_directory_action(to_path(path)));
  }

  // Only folders setup made are removed; any other stays as it is.
  void queue_folders_remove() {
    std::vector<std::pair<fs::path, bool>> folders;
    for (const auto& [path, force] : pkg_.folders())
      folders.emplace_back(normal_folder(to_path(path)), force);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) remove_owned(it->first, false, it->second);
  }

  // The folders setup made at or below `folder`, deepest first, each once it is empty (with
  // `with_files`, with what is in it); with `free_up`, then the empty parents setup made. The
  // home's and the system's own folders stay even when setup made them.
  void remove_owned(const fs::path& folder, bool free_up, bool with_files = false) {
    const fs::path top = normal_folder(folder);
    for (auto it = owned_.folders().rbegin(); it != owned_.folders().rend(); ++it) {
      const fs::path made(*it);
      if (!is_within(top, made) || is_protected_folder(made)) continue;
      if (!with_files) {
        queue_.add(remove_directory_action(made, true));
      } else if (made == top || !owned_.contains(made.parent_path())) {
        queue_.add(remove_tree_action(made));
      }
    }
    if (!free_up || !owned_.contains(top)) return;
    for (fs::path parent = top.parent_path();
         owned_.contains(parent) && !is_protected_folder(parent) && parent != parent.parent_path();
         parent = parent.parent_path())
      queue_.add(remove_directory_action(parent, true));
  }

  void queue_copies(component_t& c) {
    const fs::path folder = install_folder(c);
    std::set<fs::path> parents;
    auto make_parent = [&](const fs::path& target) {
      const fs::path parent = normal_folder(target.parent_path());
      if (parent != normal_folder(folder) && parents.insert(parent).second)
        queue_.add(create_directory_action(parent));
    };
    const bool portable = pkg_.is_portable();
    for (const auto& f : c.files) {
      if ((f.flags & not_installed) || ((f.flags & portable_only) && !portable) ||
          ((f.flags & not_portable) && portable))
        continue;
      const fs::path source = package_file(c, f.flags & from_x64, f.source);
      const fs::path target = join_inside(folder, f.target);
      make_parent(target);
      queue_.add(copy_file_action(source, target));
    }
    for (const auto& l : c.links) {
      const fs::path link = join_inside(folder, l.name);
      const fs::path existing = absolute_path(pkg_.expand(l.target, true));
      if (!is_within(folder, existing)) quarn::details::throw_hresult(E_INVALIDARG);
      make_parent(link);
      queue_.add(hard_link_action(link, existing));
    }
  }

  void queue_updates(component_t& c) {
    registry_key key;
    const std::u16string path =
        uninstall_key_path(pkg_.get_property(u"AppID", false)) + u"\\Components\\" + c.name;
    if (!key.open(uninstall_root(pkg_), path)) return;  // open only: reading makes no key
    const auto stored = key.number(u"Version");
    if (!stored) return;
    if (version_t::from_packed(*stored) <= c.version) queue_copies(c);
  }

  void queue_removals(component_t& c) {
    const fs::path folder = install_folder(c);
    for (const auto& l : c.links) queue_.add(remove_file_action(join_inside(folder, l.name)));
    for (const auto& f : c.files)
      if (!(f.flags & not_installed)) queue_.add(remove_file_action(join_inside(folder, f.target)));
  }

  rgs_context script_context(bool per_file, const component_t& c, const component_file* file,
                             const fs::path& folder) const {
    rgs_context context;
    context.per_user = !pkg_.command_line().machine;
    if (per_file) {
      const std::u16string module = (folder / to_path(file->target)).u16string();
      context.variables = {{u"module", module},
                           {u"module_raw", module},
                           {u"installdir", folder.u16string()},
                           {u"appid", file->appid}};
      for (const auto& [name, value] : pkg_.properties())
        if (name != u"installdir" && name != u"appid") context.variables.emplace_back(name, value);
    } else {
      for (const auto& [name, value] : pkg_.properties())
        if (name != u"installdir") context.variables.emplace_back(name, value);
      context.variables.emplace_back(u"installdir", folder.u16string());
    }
    (void)c;
    return context;
  }

  void do_register(component_t& c, bool do_reg) {
    const fs::path folder = install_folder(c);
    for (const auto& f : c.files) {
      if (!(f.flags & has_script)) continue;
      const fs::path script = package_file(c, f.flags & from_x64, f.source + u".rgs");
      queue_.add(register_script_action(script, do_reg, false, script_context(true, c, &f, folder)));
    }
    for (const auto& s : c.scripts) {
      const fs::path script = package_file(c, false, s.path);
      queue_.add(register_script_action(script, do_reg, s.flag, script_context(false, c, nullptr, folder)));
    }
  }

  void queue_self_registration(component_t& c, std::uint32_t stage) {
    const fs::path folder = install_folder(c);
    for (const auto& f : c.files) {
      if (!(f.flags & (self_register_from_package | self_register_installed))) continue;
      const fs::path module = (f.flags & self_register_from_package)
                                  ? package_file(c, f.flags & from_x64, f.target)
                                  : join_inside(folder, f.target);
      queue_.add(self_register_action(module, folder.u16string(), c.name, stage, pkg_.is_portable()));
    }
  }

  // The link path of a shortcut: inside the start-menu base or folder, the desktop or the install
  // folder.
  fs::path link_path(const component_shortcut& s, const fs::path& folder) {
    std::u16string location = pkg_.expand(s.location, true);
    if (location.ends_with(u".lnk")) location.replace(location.size() - 4, 4, u".desktop");
    fs::path link = to_path(location);
    if (link.is_relative()) link = folder / link;
    link = link.lexically_normal();
    for (const char16_t* base : {u"STARTMENU_BASE", u"STARTMENU", u"DESKTOP"}) {
      const std::u16string b = pkg_.get_property(base, true);
      if (!b.empty() && to_path(b).is_absolute() && is_within(to_path(b), link) &&
          normal_folder(link) != normal_folder(to_path(b)))
        return link;
    }
    if (is_within(folder, link) && normal_folder(link) != normal_folder(folder)) return link;
    quarn::details::throw_hresult(E_INVALIDARG);
  }

  std::string desktop_entry(const component_shortcut& s, const fs::path& link) {
    const std::string target = tess::utf16_to_utf8(pkg_.expand(s.target, true));
    const std::string name =
        s.description.empty() ? link.stem().string() : tess::utf16_to_utf8(pkg_.expand(s.description, false));
    std::string text = "[Desktop Entry]\nType=Application\nName=" + entry_text(name) +
                       "\nExec=" + desktop_exec_argument(target);
    const std::u16string arguments = pkg_.expand(s.arguments, false);
    if (!arguments.empty()) text += " " + entry_text(tess::utf16_to_utf8(arguments));
    text += "\n";
    if (!s.workingdir.empty())
      text += "Path=" + entry_text(tess::utf16_to_utf8(pkg_.expand(s.workingdir, true))) + "\n";
    if (!s.iconfile.empty())
      text += "Icon=" + entry_text(tess::utf16_to_utf8(pkg_.expand(s.iconfile, true))) + "\n";
    text += "Terminal=false\n";
    return text;
  }

  void queue_shortcuts(component_t& c, bool install_them) {
    // A component in several features is queued once for each direction; a portable run makes
    // no shortcuts.
    if (pkg_.is_portable() || !shortcuts_queued_.emplace(&c, install_them).second) return;
    const fs::path folder = install_folder(c);
    for (const auto& s : c.shortcuts) {
      try {
        const fs::path link = link_path(s, folder);
        if (install_them) {
          queue_.add(create_directory_action(normal_folder(link.parent_path())));
          queue_.add(write_file_action(link, desktop_entry(s, link),
                                       "Install shortcut " + tess::utf16_to_utf8(s.location)));
        } else {
          queue_.add(remove_file_action(link));
        }
      } catch (const quarn::details::hresult_error&) {
      }
    }
  }

  void publish_component(component_t& c, bool publish) {
    component_t* component = &c;
    queue_.add(generic_action(
        "Publish component " + tess::utf16_to_utf8(c.name),
        [pkg = &pkg_, component, publish](install_journal& journal) -> HRESULT {
          if (pkg->is_portable()) return S_OK;
          return write_sub_key(*pkg, journal, u"\\Components\\" + component->name, [&](HKEY key) {
            const std::uint64_t v = component->version.packed();
            RegSetValueExW(key, u"Version", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
            const std::u16string source =
                pkg->main_source() ? string_from_guid(pkg->main_source()->id()) : std::u16string();
            RegSetValueExW(key, u"Source", 0, REG_SZ, reinterpret_cast<const BYTE*>(source.data()),
                           DWORD(source.size() * 2));
            const std::uint32_t usage = publish ? 1 : 0;
            RegSetValueExW(key, u"UsageCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&usage),
                           sizeof usage);
          });
        }));
  }

  // Records the feature's requested state, or "not installed" for one the run leaves out.
  void publish_feature(feature_t& f, bool left_out = false) {
    if (!f.has_id) return;
    feature_t* feature = &f;
    queue_.add(generic_action(
        "Publish feature " + tess::utf16_to_utf8(f.name),
        [pkg = &pkg_, feature, left_out](install_journal& journal) -> HRESULT {
          if (pkg->is_portable()) return S_OK;
          return write_sub_key(*pkg, journal, u"\\Features\\" + string_from_guid(feature->id), [&](HKEY key) {
            const std::uint32_t state = left_out ? 0 : feature->requested;
            RegSetValueExW(key, u"CurrentState", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&state),
                           sizeof state);
          });
        }));
  }

  // Runs when the queue runs, after the builder is gone: only the package is at hand.
  static HRESULT write_sub_key(package& pkg, install_journal& journal, const std::u16string& sub,
                               const std::function<void(HKEY)>& write) {
    const HKEY root = uninstall_root(pkg);
    const std::u16string path = uninstall_key_path(pkg.get_property(u"AppID", false)) + sub;
    if (HRESULT hr = record_registry_key(journal, root, path); FAILED(hr)) return hr;
    HKEY key = nullptr;
    if (const LSTATUS status =
            RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
        status != 0)
      return HRESULT_FROM_WIN32(DWORD(status));
    write(key);
    RegCloseKey(key);
    return S_OK;
  }

  void publishing_block() {
    queue_.add_status(u"Publishing application");
    queue_.add(generic_action("Publish application", [pkg = &pkg_](install_journal& journal) {
      return publish_uninstall_entry(*pkg, journal);
    }));
    walk(true, [&](component_t& c) { publish_component(c, true); });
    walk_features(true, [&](feature_t& f) { publish_feature(f); });
  }

  // An install or upgrade records the features it leaves out too: later runs read them as not
  // installed and not selected, where a feature without a record starts as its package selects it.
  void publish_left_out_features() {
    std::set<const feature_t*> installed;
    walk_features(true, [&](feature_t& f) { installed.insert(&f); });
    if (pkg_.feature_root())
      pkg_.feature_root()->for_each([&](feature_t& f) {
        if (!installed.contains(&f)) publish_feature(f, true);
      });
  }

  fs::path setup_folder() { return absolute_path(pkg_.expand(u"$(INSTALLDIR)Setup", true)); }

  // The setup files whose source is at hand: the package's files, and its archive.
  std::vector<std::pair<fs::path, fs::path>> setup_files() {
    std::vector<std::pair<fs::path, fs::path>> files;
    const fs::path target = setup_folder();
    for (const char* name : setup_file_names) {
      const fs::path source = pkg_.folder() / name;
      std::error_code ec;
      if (fs::is_regular_file(source, ec)) files.emplace_back(source, target / name);
    }
    // The working copy of the setup program is the program the entry's command lines start.
    const auto has_program = [&] {
      return std::any_of(files.begin(), files.end(),
                         [](const auto& f) { return f.second.filename() == "setup"; });
    };
    if (tess::get_environment_variable("QVX-ONDRELLE3-ISCOPY") == "YES" && !has_program()) {
      std::error_code ec;
      const fs::path self = fs::read_symlink("/proc/self/exe", ec);
      if (!ec) files.emplace_back(self, target / "setup");
    }
    if (const package_source* source = pkg_.main_source(); source && !source->kept_region()) {
      std::error_code ec;
      const bool appended = source->archive().extension() != ".7z";
      // A package appended to the program: the program is both setup and its archive.
      if (fs::is_regular_file(source->archive(), ec) &&
          (!appended || std::none_of(files.begin(), files.end(),
                                     [&](const auto& f) { return f.second.filename() == "setup"; })))
        files.emplace_back(source->archive(),
                           target / (appended ? fs::path("setup") : source->archive().filename()));
    }
    return files;
  }

  // The archive's name in the Setup folder when it is a file of its own there.
  std::optional<fs::path> kept_archive_name() const {
    const package_source* source = pkg_.main_source();
    if (!source) return std::nullopt;
    if (source->kept_region()) return fs::path(format_guid(source->id()) + ".7z");
    if (source->archive().extension() == ".7z") return source->archive().filename();
    return std::nullopt;
  }

  void queue_setup_files() {
    for (const auto& [source, target] : setup_files()) queue_.add(copy_file_action(source, target));
    // An archive that stayed in the program: its bytes, under the archive's own name.
    if (const package_source* source = pkg_.main_source(); source && source->kept_region())
      queue_.add(
          copy_file_action(source->archive(), *source->kept_region(), setup_folder() / *kept_archive_name()));
  }

  void build_install() {
    pkg_.apply_startmenu_feature();
    if (pkg_.feature_root()) pkg_.remove_unselected_conditions(*pkg_.feature_root());
    queue_.add_status(u"Creating directories");
    walk(true, [&](component_t& c) { add_folders(c, true, true); });
    pkg_.add_folder(normal_folder(setup_folder()).u16string(), true, false);
    queue_folders_create();
    queue_.add_status(u"Copying files");
    walk(true, [&](component_t& c) { queue_copies(c); });
    queue_setup_files();
    queue_.add(flush_delayed_action());
    queue_.add_status(u"Registering components");
    walk(true, [&](component_t& c) { do_register(c, true); });
    walk(true, [&](component_t& c) { queue_self_registration(c, 0); });
    queue_.add_status(u"Installing shortcuts");
    walk(true, [&](component_t& c) { queue_shortcuts(c, true); });
    publishing_block();
    publish_left_out_features();
  }

  void build_upgrade() {
    pkg_.apply_startmenu_feature();
    queue_.add_status(u"Preparing to upgrade");
    walk(true, [&](component_t& c) { queue_self_registration(c, 1); });
    queue_.add_status(u"Updating files");
    walk(true, [&](component_t& c) { queue_updates(c); });
    queue_.add(create_directory_action(normal_folder(setup_folder())));
    queue_setup_files();
    queue_.add(flush_delayed_action());
    queue_.add_status(u"Finishing upgrade");
    walk(true, [&](component_t& c) { queue_self_registration(c, 2); });
    publishing_block();
    publish_left_out_features();
  }

  void build_change() {
    // Components that a feature staying selected also brings are not removed.
    std::set<const component_t*> kept;
    if (pkg_.feature_root())
      pkg_.feature_root()->for_each([&](feature_t& f) {
        if (f.has_id && f.requested && f.installed)
          for (const component_t* c : f.components) kept.insert(c);
      });
    queue_.add_status(u"Removing shortcuts");
    walk(false, [&](component_t& c) {
      if (!kept.contains(&c)) queue_shortcuts(c, false);
    });
    queue_.add_status(u"Unregistering components");
    walk(false, [&](component_t& c) {
      if (!kept.contains(&c)) queue_self_registration(c, 3);
    });
    walk(false, [&](component_t& c) {
      if (!kept.contains(&c)) do_register(c, false);
    });
    queue_.add_status(u"Deleting files");
    walk(false, [&](component_t& c) {
      if (!kept.contains(&c)) queue_removals(c);
    });
    pkg_.apply_startmenu_feature();
    queue_.add_status(u"Creating directories");
    walk(true, [&](component_t& c) { add_folders(c, true, true); });
    queue_folders_create();
    queue_.add_status(u"Copying files");
    walk(true, [&](component_t& c) { queue_copies(c); });
    queue_.add(flush_delayed_action());
    queue_.add_status(u"Registring components");
    walk(true, [&](component_t& c) { do_register(c, true); });
    walk(true, [&](component_t& c) { queue_self_registration(c, 0); });
    queue_.add_status(u"Installing shortcuts");
    walk(true, [&](component_t& c) { queue_shortcuts(c, true); });
    publishing_block();
    walk(false, [&](component_t& c) { publish_component(c, false); });
    walk_features(false, [&](feature_t& f) { publish_feature(f); });
  }

  void build_uninstall() {
    queue_.add_status(u"Deleting shortcuts");
    walk(false, [&](component_t& c) { queue_shortcuts(c, false); });
    queue_.add_status(u"Unregistering components");
    walk(false, [&](component_t& c) { queue_self_registration(c, 3); });
    walk(false, [&](component_t& c) { do_register(c, false); });
    queue_.add_status(u"Deleting files");
    walk(false, [&](component_t& c) { queue_removals(c); });
    const fs::path setup = setup_folder();
    if (const auto name = kept_archive_name()) queue_.add(remove_file_action(setup / *name));
    queue_.add(flush_delayed_action());
    // Until here a killed uninstall is undone, and its entry starts it again. From here on it is
    // finished, by this run or by the next run of the product's setup: the product's files and
    // their backups are gone. The entry and the setup files it starts stay until the run has
    // committed, so that a run killed before then leaves the entry, whose program finishes it.
    // The record of setup's folders stays: whichever run finishes the uninstall writes what is
    // left of it (the folders a user's file kept), as a clean run does after its commit.
    const std::u16string app_id = pkg_.get_property(u"AppID", false);
    queue_.add(point_of_no_return_action({}));
    queue_.add_status(u"Deleting directories");
    walk(false, [&](component_t& c) { add_folders(c, false, false); });
    queue_folders_remove();
    if (const std::u16string start = pkg_.get_property(u"STARTMENU", true);
        !start.empty() && to_path(start).is_absolute())
      remove_owned(normal_folder(to_path(start)), true);
    // After the commit: the entry first, then what it starts and the folders that held it.
    queue_.add_status(u"Unpublishing application");
    if (!pkg_.is_portable() && is_valid_app_id(app_id))
      queue_.add_after_commit({undo_kind::registry_key,
                               detail::journal_key_name(uninstall_root(pkg_), uninstall_key_path(app_id)),
                               detail::absent_key_snapshot()});
    const std::size_t tail = queue_.size();
    for (const char* name : setup_file_names) queue_.add(remove_file_action(setup / name));
    remove_owned(normal_folder(setup), false);
    remove_owned(normal_folder(absolute_path(pkg_.get_property(u"INSTALLDIR", true))), true);
    // The user's own folders that the install made in a fresh home go too once they are empty.
    for (auto it = owned_.folders().rbegin(); it != owned_.folders().rend(); ++it)
      if (is_home_base_folder(fs::path(*it))) queue_.add(remove_directory_action(fs::path(*it), true));
    queue_.move_to_after_commit(tail);
  }

  package& pkg_;
  const owned_folders& owned_;
  action_queue& queue_;
  bool descend_all_;
  std::set<std::pair<const component_t*, bool>> shortcuts_queued_;
};

fs::path owned_file(const fs::path& journal_folder, std::string_view app_id) {
  return journal_folder / (std::string(app_id) + ".folders");
}

}  // namespace

owned_folders owned_folders::read(const fs::path& journal_folder, std::string_view app_id) {
  owned_folders owned;
  std::ifstream in(owned_file(journal_folder, app_id), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // Each folder ends with a NUL, which no path holds; an older record has a folder a line.
  const char end = text.find('\0') != std::string::npos ? '\0' : '\n';
  for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
    next = std::min(text.find(end, at), text.size());
    const std::string folder = text.substr(at, next - at);
    if (!folder.empty() && folder[0] == '/') owned.folders_.insert(normal_folder(folder).string());
  }
  return owned;
}

bool owned_folders::contains(const fs::path& folder) const {
  return folders_.contains(normal_folder(folder).string());
}

std::string owned_folders::record_text(const fs::path& journal_folder) const {
  // The folders above the journal's hold the record: kept while it records anything else.
  std::string text, above_journal;
  for (const std::string& folder : folders_) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    (is_within(folder, journal_folder) ? above_journal : text) += folder + '\0';
  }
  return text.empty() ? text : text + above_journal;
}

HRESULT owned_folders::write(const fs::path& journal_folder, std::string_view app_id,
                             install_journal& journal) const {
  const std::string text = record_text(journal_folder);
  const fs::path file = owned_file(journal_folder, app_id);
  if (text.empty()) return remove_file_action(file)->execute(journal);
  return write_file_action(file, text, {})->execute(journal);
}

HRESULT owned_folders::update(const fs::path& journal_folder, std::string_view app_id) const {
  const std::string text = record_text(journal_folder);
  const fs::path file = owned_file(journal_folder, app_id);
  std::ifstream in(file, std::ios::binary);
  if (in && std::string((std::istreambuf_iterator<char>(in)), {}) == text) return S_OK;  // as it is
  if (text.empty()) return ::unlink(file.c_str()) == 0 || errno == ENOENT ? S_OK : hresult_from_errno(errno);
  const std::error_code ec = tess::write_file_atomically(file, text);
  return ec ? hresult_from_errno(ec.value()) : S_OK;
}

HRESULT recover_install_keeping_record(const fs::path& journal_folder, std::string_view app_id,
                                       std::string& log) {
  const HRESULT hr = recover_install(journal_folder, app_id, log);
  if (hr == S_OK) owned_folders::read(journal_folder, app_id).update(journal_folder, app_id);
  return hr;
}

std::u16string recover_interrupted_runs(std::string_view app_id, std::string& log) {
  std::u16string refused;
  for (const bool machine : {false, true}) {
    try {
      // Failures are the engine's to report: it recovers again before its queue runs.
      const fs::path folder = journal_folder(machine);
      if (recover_install_keeping_record(folder, app_id, log) == E_ACCESSDENIED && !machine)
        refused = refused_journal_text(folder, app_id);
    } catch (const std::exception&) {
      // No home folder: nothing of this user's to recover.
    }
  }
  return refused;
}

HRESULT build_operation_queue(package& pkg, const owned_folders& owned, action_queue& queue) {
  return builder(pkg, owned, queue).build();
}

}  // namespace setup
