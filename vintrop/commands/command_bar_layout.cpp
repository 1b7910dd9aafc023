// The command bar manager's saved command bar layout: the record made from the live toolbars, lists,
// bands and scale, and the record applied back to them.
#include <algorithm>

#include "platform/window/atoms.hpp"
#include "vintrop/commands/command_bar_manager.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/commands/toolbar_layout.hpp"
#include "vorn/ui/rebar/rebar.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace vorn::commands {

namespace {

WORD atom_of(const std::u16string& name) { return name.empty() ? WORD(0) : AddAtomW(name.c_str()); }

inline constexpr std::uint32_t user_toolbar_list = list_persisted | list_toolbar_content | list_user_toolbar;
inline constexpr std::uint32_t stored_toolbar_options = vis_user_toolbar | vis_large_buttons;

// Ends the rebar's batch update on every path.
class rebar_batch {
 public:
  explicit rebar_batch(vorn::rebar::rebar* r) : r_(r) {
    if (r_) r_->begin_update();
  }
  ~rebar_batch() {
    if (r_) r_->end_update();
  }
  rebar_batch(const rebar_batch&) = delete;
  rebar_batch& operator=(const rebar_batch&) = delete;

 private:
  vorn::rebar::rebar* r_;
};

}  // namespace

details::toolbars_dto command_bar_manager::make_toolbars_dto() const {
  details::toolbars_dto dto;
  for (const auto& [id, v] : site_.vis_lists_) {
    if (!v->is_user_toolbar()) continue;
    const auto list = v->get_list();
    dto.toolbars.push_back({id_name(id), list ? list->get_name() : std::u16string(),
                            list ? id_name(list->get_list_id()) : std::u16string()});
  }
  for (const auto& [id, list] : site_.lists_)
    if (list->get_kind() & list_persisted)
      dto.commands.push_back({id_name(id), list_to_records(*list), list->get_version()});
  if (auto* rebar = this->rebar()) {
    const auto layout = rebar->save_layout();
    for (const auto& e : layout.entries) dto.rebar.bands.push_back({e.id, e.visible, e.new_line});
    dto.rebar.mode = layout.row_mode;
  }
  dto.kt = toolbar_scale_;
  return dto;
}

void command_bar_manager::capture_default_toolbars() { default_toolbars_ = make_toolbars_dto(); }

component_ptr command_bar_manager::save_toolbars() const {
  return component_ptr(vorn::nsm::details::make_component(make_toolbars_dto()).get());
}

bool command_bar_manager::load_toolbars(vorn::nsm::details::IComponent* dto) {
  if (!dto || dto->get_id() != details::toolbars_dto::type_id) return true;
  const auto record = vorn::nsm::details::record_of<details::toolbars_dto>(*dto);
  apply_toolbars_dto(record);
  return true;
}

bool command_bar_manager::reset_toolbars() {
  const auto defaults = default_toolbars_;
  apply_toolbars_dto(defaults);
  return true;
}

void command_bar_manager::apply_toolbars_dto(const details::toolbars_dto& dto) {
  // 1. User toolbars go unless a list record keeps them.
  for (const auto& v : site_.user_toolbars()) v->remove_mark = 1;

  // 2. Toolbars the record names and the site lacks.
  //    A record whose names give no atom, or whose ids clash with what exists, is dropped
  //    alone: one bad record never stops the rest of the layout.
  for (const auto& t : dto.toolbars) {
    const WORD id = atom_of(t.id);
    const WORD list_id = atom_of(t.cmdlistId);
    if (id == 0 || list_id == 0 || site_.vis_lists_.count(id)) continue;
    try {
      auto list = site_.GetCommandList(list_id, true, user_toolbar_list);
      list->set_name(t.friendlyName, 0);
      site_.CreateToolbarFromList(site_.main_window_, id, std::move(list), stored_toolbar_options)
          ->remove_mark = 1;
    } catch (const item_already_exists&) {
    }
  }

  // 3. List records, joined with the registered lists by id.
  std::vector<std::pair<WORD, const details::list_record*>> records;
  for (const auto& r : dto.commands) records.emplace_back(atom_of(r.id), &r);
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto record = records.begin();
  const auto lists = site_.lists_;
  for (const auto& [id, list] : lists) {
    while (record != records.end() && record->first < id) ++record;
    if (record == records.end()) break;
    if (record->first != id) continue;
    load_items(*list, record->second->commands, record->second->version, *site_.lookup());
    for (const auto& listener : list->live_listeners()) {
      listener->remove_mark = 0;
      listener->pending_changes |= detail::changed_structure;  // listens to the new sublists too
    }
  }

  // 4. and 5. Toolbars no list record kept, and user lists nothing shows.
  for (const auto& v : site_.user_toolbars())
    if (v->remove_mark) site_.RemoveVisList(v->get_list_id());
  for (const auto& [id, list] : lists)
    if ((list->get_kind() & user_toolbar_list) == user_toolbar_list && list->live_listeners().empty())
      site_.lists_.erase(id);

  // 6. The rebar: the menu bar, then every user toolbar, arranged by the record.
  auto* rebar = this->rebar();
  {
    rebar_batch batch(rebar);
    if (rebar) {
      rebar->clear();
      if (const auto menu_bar = menu_bar_ ? menu_bar_->as_toolbar() : nullptr) {
        rebar->add_band({}, menu_bar->window(), true);
        rebar->break_line();
      }
      for (const auto& v : site_.user_toolbars())
        if (const auto control = v->as_toolbar())
          rebar->add_band(id_name(v->get_list_id()), control->window(), true);
      vorn::rebar::rebar_layout layout;
      for (const auto& b : dto.rebar.bands) layout.entries.push_back({b.id, b.visible, b.new_line});
      layout.row_mode = dto.rebar.mode;
      rebar->load_layout(layout);
    }
    toolbar_scale_ = -1;
    set_toolbar_scale(dto.kt);
  }

  // 7. Pane toolbars are rebuilt at the next refresh.
  for (const auto& [id, v] : site_.vis_lists_)
    if (v->kind() == 2 && !v->is_user_toolbar() && !v->is_fixed())
      v->pending_changes |= detail::changed_structure;

  // 8.
  site_.UpdateCommands();
}

}  // namespace vorn::commands
