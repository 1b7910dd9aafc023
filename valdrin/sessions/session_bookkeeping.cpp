/*
 * Numbers terminal sessions and scripts, reports their start and end to a sink, and ties a running
 * session to its port's node in the device tree. A start attaches a numbered object through the
 * session's IAggregator; the stop later finds that object with QueryInterface, reads its number
 * and sets its stopped flag. Marking a node consults the flag, so a stop has to be recorded before
 * its unmarking work is queued. Marking and unmarking both reach the node by port name through
 * find_port_node.
 */
#include "valdrin/sessions/session_bookkeeping.hpp"

#include <limits>
#include <stdexcept>

#include "vintrop/shell/aggregator.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"

namespace valdrin::sessions {
namespace {

// The category of the serial ports in the device tree.
constexpr std::u16string_view serial_category = u"My Computer\xFFFFSerial";

bool is_blank(char16_t c) noexcept { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// A null object or a refused interface gives an empty pointer, so callers test the pointer instead
// of an HRESULT.
template <class I>
com_ptr<I> query(IUnknown* object) {
  com_ptr<I> p;
  if (object) object->QueryInterface(I::iid, p.put_void());
  return p;
}

}  // namespace

script_data::~script_data() {
  try {
    // The sink may throw, and an exception leaving a destructor would end the process, so it is
    // swallowed here.
    if (sink_) sink_("scriptstop", number_, 0);
  } catch (...) {
  }
}

port_name_number parse_port_name(std::u16string_view name) {
  using kind = port_name_number::kind;
  const bool upper = name.size() >= 3 && name.substr(0, 3) == u"COM";
  const bool lower = name.size() >= 3 && name.substr(0, 3) == u"com";
  if (!upper && !lower) return {};
  std::u16string_view rest = name.substr(3);
  std::size_t i = 0;
  while (i < rest.size() && is_blank(rest[i])) ++i;
  bool negative = false;
  if (i < rest.size() && (rest[i] == u'+' || rest[i] == u'-')) negative = rest[i++] == u'-';
  const std::size_t digits_from = i;
  std::int64_t value = 0;
  bool too_large = false;
  // Digits past the limit are still consumed but no longer accumulated, so a long run cannot
  // overflow the 64-bit value. The limit is one above the int32 maximum because the sign is
  // applied later: "COM-2147483648" still reads as a number, while "COM2147483648" is out of
  // range.
  for (; i < rest.size() && rest[i] >= u'0' && rest[i] <= u'9'; ++i) {
    if (!too_large) value = value * 10 + (rest[i] - u'0');
    if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) too_large = true;
  }
  if (i == digits_from) return {kind::invalid_argument, 0};
  if (negative) value = -value;
  if (too_large || value > std::numeric_limits<std::int32_t>::max() ||
      value < std::numeric_limits<std::int32_t>::min())
    return {kind::out_of_range, 0};
  return {kind::number, std::int32_t(value)};
}

std::shared_ptr<tree::device_tree_node> find_port_node(tree::IDeviceTree& tree, std::u16string_view name) {
  // The exact name wins, whatever its form. The number is only a fallback: when no node is named
  // "com03", the name parses to 3 and matches the node whose PortNumber is 3.
  if (auto node = tree.find(name)) return node;
  const port_name_number parsed = parse_port_name(name);
  switch (parsed.what) {
    case port_name_number::kind::none:
      return nullptr;
    case port_name_number::kind::invalid_argument:
      throw std::invalid_argument("invalid stoi argument");
    case port_name_number::kind::out_of_range:
      throw std::out_of_range("stoi argument out of range");
    case port_name_number::kind::number:
      break;
  }
  auto category = tree.get_or_create(serial_category, false).first;
  if (!category) return nullptr;
  for (auto& node : tree.list_below(category.get(), true)) {
    if (!node) continue;
    if (auto* number =
            properties::as<properties::PortNumber>(node->get_property(properties::ids::port_number)))
      if (number->value == parsed.value) return node;
  }
  return nullptr;
}

com_ptr<vuvurizo::IVuvurizoSession> session_of_node(tree::device_tree_node& node) {
  auto* mark = properties::as<SessionRunning>(node.get_property(properties::ids::session_running));
  if (!mark || !mark->session) throw properties::no_property_error();
  return mark->session;
}

com_ptr<session_data> bookkeeping::session_started(vuvurizo::IVuvurizoSession& session) {
  // The atomic draw gives concurrent starts different numbers, beginning at 0. A number is used up
  // even when the session has no IAggregator to carry it.
  const std::int32_t n = next_session_number_.fetch_add(1);
  com_ptr<session_data> data;
  if (auto aggregator = query<IAggregator>(&session)) {
    data = com_ptr<session_data>(vorn::com::details::make_value<session_data>(n).get());
    aggregator->Add(static_cast<vuvurizo::ISessionData*>(data.get()));
  }
  if (sink_) sink_("sesstart", n, 0);
  return data;
}

void bookkeeping::session_stopped(vuvurizo::IVuvurizoSession& session) {
  if (auto data = query<vuvurizo::ISessionData>(&session))
    if (sink_) sink_("sesstop", data->number(), 0);
  if (auto state = query<ISessionState>(&session)) state->mark_stopped();
}

void bookkeeping::script_started(std::uint8_t flag, IUnknown* aggregator) {
  const std::int32_t n = next_script_number_.fetch_add(1);
  if (auto target = query<IAggregator>(aggregator)) {
    // The object gets its own copy of the sink, because its destructor reports the script's end
    // and may run after this bookkeeping is gone.
    auto data = vorn::com::details::make_value<script_data>(n, sink_);
    target->Add(static_cast<vuvurizo::ISessionData*>(data.get()));
  }
  if (sink_) sink_("scriptstart", n, flag);
}

bool mark_session_node(tree::IDeviceTree& tree, vuvurizo::IVuvurizoSession& session) {
  auto node = find_port_node(tree, session.port_name());
  if (!node) return false;
  // A session whose end was already reported (its stop reached the UI thread first) gets no
  // mark: the mark would outlive the session.
  if (auto state = query<ISessionState>(&session); state && state->stopped()) return false;
  node->set_property(properties::ids::session_running,
                     std::make_shared<SessionRunning>(com_ptr<vuvurizo::IVuvurizoSession>(&session)));
  return true;
}

// True means the node was found, even if it carried no mark or another session's, so callers must
// not read it as proof that a mark was removed.
bool unmark_session_node(tree::IDeviceTree& tree, vuvurizo::IVuvurizoSession& session) {
  auto node = find_port_node(tree, session.port_name());
  if (!node) return false;
  // Only this session's mark: a later session on the same port keeps its own.
  if (auto* mark = properties::as<SessionRunning>(node->get_property(properties::ids::session_running));
      mark && mark->session.get() == &session)
    node->remove_property(properties::ids::session_running);
  return true;
}

}  // namespace valdrin::sessions
