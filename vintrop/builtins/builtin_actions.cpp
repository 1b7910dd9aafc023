/*
 * Carries out the shell's own commands for the main window. handle_own_command compares an id with
 * those built at construction, runs the matching action through the owner, and returns false for
 * other ids so that the caller can route them further. Moving a tool frame into the main area
 * records its former container and index in a map, which docking reads to put it back. Callbacks
 * that may outlive the object hold a weak pointer to a cell with its address, and do nothing once
 * that cell is gone.
 */
#include "vintrop/builtins/builtin_actions.hpp"

#include "platform/controls/combobox.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/builtins/builtin_commands.hpp"
#include "vintrop/builtins/language_combo.hpp"
#include "vintrop/builtins/state_slots.hpp"
#include "vorn/docframe/site.hpp"

namespace vintrop::builtins {

using vorn::commands::make_command_id;

namespace {

// A frame that has no container counts as not shown there.
bool shown_in_main_area(vorn::docframe::client_base& frame) {
  const auto container = frame.get_frame();
  return container && (container->type() & container_in_main_area);
}

}  // namespace

// The names must be spelled as in the definitions of builtin_commands.cpp, because the ids on both
// sides are made from the name.
struct builtin_actions::ids {
  WORD keyboard_map = make_command_id(u"HelpKeyboardMap");
  WORD language_combo = make_command_id(u"LangCombo");
  WORD language_online = make_command_id(u"LangOnline");
  WORD language_more = make_command_id(u"LangMore");
  WORD tabbed = make_command_id(u"WindowTabbed");
  WORD dock = make_command_id(u"WindowDock");
  WORD close = make_command_id(u"WindowClose");
  WORD previous = make_command_id(u"WindowPrev");
  WORD next = make_command_id(u"WindowNext");
  WORD reset = make_command_id(u"ViewResetConfiguration");
  WORD import = make_command_id(u"ViewImportConfiguration");
  WORD export_ = make_command_id(u"ViewExportConfiguration");
  WORD settings = make_command_id(u"ToolsSettings");
  WORD exit = make_command_id(u"FileExit");
  WORD open = make_command_id(u"FileOpen");
};

builtin_actions::builtin_actions(builtin_owner& owner, const vorn::string_catalog* catalog)
    : owner_(owner),
      catalog_(catalog),
      ids_(std::make_unique<ids>()),
      alive_(std::make_shared<builtin_actions*>(this)) {}

// Defined here, where ids is a complete type, because unique_ptr needs that to delete it.
builtin_actions::~builtin_actions() = default;

bool builtin_actions::handle_own_command(WORD id, WORD code, LPARAM lparam) {
  const ids& c = *ids_;
  if (id == c.keyboard_map) {
    owner_.show_keyboard_map();
  } else if (id == c.language_combo && code == CBN_SELCHANGE) {
    language_selection_changed(owner_, reinterpret_cast<HWND>(lparam), catalog_);
  } else if (id == c.language_online) {
    const std::u16string url = owner_.language_online_url();
    // The callback may run after this call has returned, so it owns a copy of the address.
    tess::shell::open_target(owner_.main_hwnd(), url.c_str(),
                             [weak = std::weak_ptr<builtin_actions*>(alive_), url] {
                               if (auto self = weak.lock()) (*self)->owner_.report_unopened_page(url);
                             });
  } else if (id == c.language_more) {
    owner_.show_settings(owner_.main_hwnd(), u"Language");
  } else if (id == c.tabbed) {
    show_tabbed();
  } else if (id == c.dock) {
    dock();
  } else if (id == c.close) {
    close_window();
  } else if (id == c.previous) {
    switch_window(false);
  } else if (id == c.next) {
    switch_window(true);
  } else if (id == c.reset) {
    owner_.reset_configuration();
  } else if (id == c.import) {
    owner_.import_configuration();
  } else if (id == c.export_) {
    owner_.export_configuration();
  } else if (id == c.settings) {
    owner_.show_settings(nullptr, u"");
  } else if (id == c.exit) {
    // Exit goes through the window's own WM_CLOSE handling, as a request to close the window does.
    SendMessageW(owner_.main_hwnd(), WM_CLOSE, 0, 0);
  } else if (id == c.open) {
    open_file();
  } else {
    return false;
  }
  // True means that the id was recognised, even if the action found nothing to do, such as docking
  // without an active tool frame.
  return true;
}

void builtin_actions::open_file() {
  std::vector<file_type> types = owner_.document_file_types();
  if (!types.empty()) {
    // Joins the patterns that are not empty: "*.txt;*.log" and "*.md" become "*.txt;*.log;*.md".
    file_type all{catalog_text(catalog_, 0x2351A04Au, u"All supported files"), {}};
    for (const auto& t : types) {
      if (t.pattern.empty()) continue;
      if (!all.pattern.empty()) all.pattern += u';';
      all.pattern += t.pattern;
    }
    // The combined entry goes first, so in the list given to the dialog it has index 0 and the
    // first document type has index 1. The dialog's index is passed to open_documents unchanged.
    types.insert(types.begin(), std::move(all));
  }
  auto chosen = owner_.show_open_dialog(owner_.main_hwnd(), types, open_dialog_client_id);
  if (chosen && !chosen->paths.empty()) owner_.open_documents(chosen->paths, chosen->type_index);
}

void builtin_actions::remember_origin(vorn::docframe::client_base* frame, origin where) {
  const auto [it, added] = origins_.insert_or_assign(frame, std::move(where));
  // An entry that was already there has its listener, so moving the same frame again only replaces
  // the remembered place.
  if (!added) return;
  // Forget the place when the client goes away (its address may be reused).
  frame->destroy_listeners.push_back([weak = std::weak_ptr<builtin_actions*>(alive_), frame] {
    if (auto self = weak.lock()) (*self)->origins_.erase(frame);
  });
}

void builtin_actions::show_tabbed() {
  auto* host = owner_.docking_host();
  auto* frame = owner_.active_tool_frame();
  if (!host || !frame || shown_in_main_area(*frame)) return;
  auto main = host->find_frame(u"main");
  if (!main) return;
  const auto container = frame->get_frame();
  // The index must be read before add_client moves the frame. The container is held weakly, so
  // remembering it does not keep it alive.
  remember_origin(frame, {container, container ? container->index_of(frame) : -1});
  main->add_client(frame, -1);
  host->activate_client(frame);
}

void builtin_actions::dock() {
  auto* host = owner_.docking_host();
  auto* frame = owner_.active_tool_frame();
  if (!host || !frame || !shown_in_main_area(*frame)) return;
  std::shared_ptr<vorn::docframe::frame_base_t> target;
  int position = -1;
  if (const auto it = origins_.find(frame); it != origins_.end()) {
    target = it->second.container.lock();
    position = it->second.position;
  }
  // A remembered index has no meaning in another container: a frame that was at index 2 of a
  // container now gone is added to "default" with -1, not 2.
  if (!target) {
    target = host->find_frame(u"default");
    position = -1;
  }
  if (!target) return;
  target->add_client(frame, position);
  host->activate_client(frame);
}

void builtin_actions::close_window() {
  if (auto* document = owner_.active_document_frame()) {
    // The handle is copied because the frame may be destroyed during WM_CLOSE, which SendMessageW
    // finishes before it returns.
    HWND window = document->client_window;
    owner_.forget_active_document_frame();
    SendMessageW(window, WM_CLOSE, 0, 0);
    // The window's close handler may have removed the client itself: look it up again.
    if (IsWindow(window)) return;
    if (auto* host = owner_.docking_host())
      if (auto* remaining = host->client_from_window(window)) remaining->destroy();
    return;
  }
  // Reached only when no document frame is active. A tool frame is hidden rather than destroyed.
  if (auto* tool = owner_.active_tool_frame()) tool->set_visible(false);
}

void builtin_actions::switch_window(bool forward) {
  auto* host = owner_.docking_host();
  if (!host) return;
  host->show_switcher(owner_.main_hwnd(), catalog_text(catalog_, 0xD719BEFBu, u"Windows"), forward);
}

}  // namespace vintrop::builtins
