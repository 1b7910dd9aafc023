/*
 * Turns the docking host's clients into commands that bring their panes forward.
 * add_clients_to_menu takes a snapshot of the clients, sorts them by title, derives a command id
 * from each name and skips ids that are taken. The remaining commands are registered in one batch
 * and then listed in the menu. Handlers go back to the host by client name when run, so they hold
 * no client pointer.
 */
#include "vintrop/builtins/tool_window_commands.hpp"

#include <algorithm>
#include <locale>
#include <set>
#include <string>
#include <vector>

#include "vintrop/builtins/builtin_commands.hpp"
#include "vorn/core/text/format.hpp"
#include "vorn/docframe/site.hpp"

namespace vintrop::builtins {

using vorn::commands::command;
using vorn::commands::list_item;

namespace {

// Joins surrogate pairs into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. A surrogate without its partner becomes U+FFFD. The final cast keeps code points above
// 0xFFFF only where wchar_t has 32 bits.
std::wstring wide(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    out.push_back(wchar_t(c));
  }
  return out;
}

// Built once, on first use. std::locale("") throws when the environment names a locale the system
// lacks; the classic locale then keeps sorting possible.
const std::locale& user_locale() {
  static const std::locale locale = [] {
    try {
      return std::locale("");
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  }();
  return locale;
}

// GetCommand reports an unknown id by throwing, so the exception is the "no" answer here; other
// exceptions pass through.
bool registered(vorn::commands::ICommandSiteEx& site, WORD id) {
  try {
    site.GetCommand(id);
    return true;
  } catch (const vorn::commands::item_not_found&) {
    return false;
  }
}

std::u16string pane_description(const vorn::string_catalog* catalog, const std::u16string& title) {
  const std::u16string text = catalog_text(catalog, u"Activate {0} pane", 0, u"Activate {0} pane");
  try {
    const ts_printf::compiled_format format(text);
    return ts_printf::format(format, title);
  } catch (const std::exception&) {
    return text;
  }
}

}  // namespace

std::u16string tool_window_command_name(std::u16string_view client_name) {
  std::u16string name = u"View";
  for (char16_t c : client_name)
    if (c != u' ') name += c;
  return name;
}

bool collated_less(std::u16string_view a, std::u16string_view b) {
  const auto wa = wide(a);
  const auto wb = wide(b);
  const auto& collate = std::use_facet<std::collate<wchar_t>>(user_locale());
  return collate.compare(wa.data(), wa.data() + wa.size(), wb.data(), wb.data() + wb.size()) < 0;
}

void add_clients_to_menu(vorn::commands::ICommandSiteEx& site, vorn::docframe::ISite& host,
                         const vorn::string_catalog* catalog, const title_order& order) {
  std::vector<vorn::docframe::client_base*> clients = host.get_clients();
  // Stable, so clients with equal titles keep the host's order. The order also decides which of
  // two clients with the same command name gets the command: the first one.
  std::stable_sort(clients.begin(), clients.end(),
                   [&](const auto* a, const auto* b) { return order(a->title, b->title); });
  std::vector<command> batch;
  std::vector<list_item> items;
  std::set<WORD> taken;
  for (auto* client : clients) {
    const std::u16string name = tool_window_command_name(client->name);
    const WORD id = vorn::commands::make_command_id(name);
    // A name that is already a command would replace nothing and show that command instead.
    if (id == 0 || !taken.insert(id).second || registered(site, id)) continue;
    command c;
    c.text = client->title;
    c.description = pane_description(catalog, client->title);
    if (const auto* hash = client->icon.hash()) c.icon = *hash;
    c.id = id;
    c.visible = vorn::commands::state_value(1);
    c.enabled = vorn::commands::state_value(1);
    c.checked = vorn::commands::state_value(0);
    // Looked up by name when run: the client may be gone by then.
    c.handler = [host = &host, client_name = client->name](WORD) {
      if (auto* target = host->find_client(client_name)) {
        target->set_visible(true);
        host->activate_client(target);
      }
      return true;
    };
    batch.push_back(std::move(c));
    items.push_back({{}, {}, id, 0});
  }
  site.RegisterCommands(batch);
  auto menu = site.GetCommandList(vorn::commands::make_command_id(u"MenuToolWindows"), false, 0);
  if (!items.empty()) menu->insert_items(items, 0, true);
  site.UpdateCommands();
}

}  // namespace vintrop::builtins
