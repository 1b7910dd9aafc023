/*
 * Keeps the process-wide table that turns listed serial ports into device nodes. A listing
 * enumerates the source, gets COM numbers from the arbiter, builds new nodes and then replaces the
 * present set in one step. Lookups only read that set, so they find nothing before the first
 * listing. One mutex guards the table, and nodes are not changed once published, so callers may
 * use them without the lock.
 */
#include "platform/devices/detail/device_nodes.hpp"

#include <map>
#include <mutex>

#include "platform/base/utf.hpp"
#include "platform/devices/com_arbiter.hpp"
#include "platform/devices/device_source.hpp"

namespace tess::devices::detail {
namespace {

// Entries in `interned` are never removed: a port unplugged and plugged back at the same syspath
// gets its old DEVINST again.
struct node_table {
  std::mutex mutex;
  std::map<std::string, DEVINST> interned;  // syspath → DEVINST
  DEVINST next_instance = 1;
  std::map<DEVINST, std::shared_ptr<const device_node>> present;
};

node_table& table() {
  static node_table t;
  return t;
}

// Device-controlled bytes may be any; invalid UTF-8 becomes U+FFFD.
std::u16string text(std::string_view utf8) { return utf8_to_utf16(utf8, u'\xFFFD'); }

// Folds ASCII letters only, so the comparison does not depend on the locale.
char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

bool same_id(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace

std::optional<node_list> list_present_nodes() {
  auto devices = current_source().enumerate();
  if (!devices) return std::nullopt;
  // The arbiter reads and writes the registry; keep it outside the table's lock.
  const auto numbers = com_arbiter{}.assign(*devices);
  node_table& t = table();
  std::lock_guard lock(t.mutex);
  node_list nodes;
  std::map<DEVINST, std::shared_ptr<const device_node>> present;
  for (auto& device : *devices) {
    // An already known syspath keeps its number; the counter moves on only when an entry was
    // added.
    auto [it, added] = t.interned.try_emplace(device.syspath, t.next_instance);
    if (added) ++t.next_instance;
    if (present.contains(it->second)) continue;  // the source listed one port twice
    auto node = std::make_shared<device_node>();
    node->instance = it->second;
    const auto number = numbers.find(device.syspath);
    // The arbiter leaves out a port that cannot have a number; 0 then keeps "(COM<n>)" out of the
    // friendly name.
    node->com_number = number != numbers.end() ? number->second : 0;
    const device_description d = describe(device, node->com_number);
    node->instance_id = u"TTY\\" + text(device.kernel_name);
    node->device_path = text(device.device_node);
    node->friendly_name = text(d.friendly_name);
    node->description = text(d.description);
    node->manufacturer = text(d.manufacturer);
    node->location = text(d.location);
    for (const auto& id : d.hardware_ids) node->hardware_ids.push_back(text(id));
    // Moved last, since the texts above are read from `device`.
    node->device = std::move(device);
    present.emplace(node->instance, node);
    nodes.push_back(std::move(node));
  }
  // Nodes that callers still hold from the previous listing stay alive through their shared
  // pointers.
  t.present = std::move(present);
  return nodes;
}

std::shared_ptr<const device_node> find_present_node(DEVINST instance) {
  node_table& t = table();
  std::lock_guard lock(t.mutex);
  const auto it = t.present.find(instance);
  return it != t.present.end() ? it->second : nullptr;
}

std::shared_ptr<const device_node> find_present_node(std::u16string_view instance_id) {
  node_table& t = table();
  std::lock_guard lock(t.mutex);
  for (const auto& [instance, node] : t.present)
    if (same_id(node->instance_id, instance_id)) return node;
  return nullptr;
}

}  // namespace tess::devices::detail
