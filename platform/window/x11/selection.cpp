// The CLIPBOARD selection behind the clipboard's text and the PRIMARY selection: offering ours
// (TARGETS, UTF8_STRING, TEXT, INCR for large texts) and fetching another program's text (of a
// text type only: UTF-8, Latin-1, text/plain with or without a charset, compound text).
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/base/utf.hpp"
#include "platform/window/x11/detail/backend.hpp"
#include "platform/window/x11/detail/compound_text.hpp"

namespace tess::x11::detail {

namespace {

constexpr std::size_t incr_threshold = 256 * 1024;  // larger texts go in INCR chunks
constexpr std::size_t incr_chunk = 64 * 1024;
// The cap holds for one property and for the sum of the chunks of an INCR answer; beyond it the
// fetch gives no text instead of a cut one.
constexpr std::size_t max_fetch = 64u * 1024 * 1024;  // a text from another program is capped
// In fetch_selection each awaited event gets this time anew, so a long INCR transfer may take
// longer in all; hand_to_manager has one deadline for the whole exchange.
constexpr auto answer_time = std::chrono::seconds(2);

// A type of XCB_NONE means that the property did not exist or the first reply failed; an empty
// value of a real type is something else, and ends an INCR transfer.
struct property_data {
  xcb_atom_t type = XCB_NONE;
  std::string bytes;
  bool too_large = false;
};

// Reads (and deletes) a property of 8-bit data, up to `limit` bytes.
property_data take_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                            std::size_t limit) {
  property_data out;
  std::uint32_t offset = 0;
  for (;;) {
    // The length is in 4-byte units, so one request reads up to 4 MiB. The server deletes the
    // property only with the read that leaves nothing after it, so earlier parts do not lose the
    // rest.
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 20), nullptr);
    if (r == nullptr) return out;
    out.type = r->type;
    auto length = static_cast<std::size_t>(xcb_get_property_value_length(r));
    if (out.bytes.size() + length > limit) {
      out.too_large = true;
      std::free(r);
      return out;
    }
    out.bytes.append(static_cast<const char*>(xcb_get_property_value(r)), length);
    const bool more = r->bytes_after > 0;
    std::free(r);
    if (!more) return out;
    // The offset counts 4-byte units too. When more follows, the part was a full 4194304 bytes,
    // which moves the offset by 1048576 with no remainder.
    offset += static_cast<std::uint32_t>(length / 4);
  }
}

}  // namespace

// Whatever is not PRIMARY maps to the clipboard, so the event handlers check the selection's atom
// before they call this. The reference is to shared state: use it with selection_mtx_ held.
backend::offer& backend::offer_of(xcb_atom_t selection) {
  return selection == XCB_ATOM_PRIMARY ? primary_ : clipboard_;
}

// With no text we still become the owner, which empties the selection for other programs: requests
// then find TARGETS alone on offer.
void backend::take_selection(xcb_atom_t selection, std::optional<std::u16string> text) {
  if (dead_) return;
  {
    // The offer is stored before the server is asked for the ownership, so that a request coming
    // right after the change finds the new text.
    std::lock_guard lk(selection_mtx_);
    auto& o = offer_of(selection);
    o.text.reset();
    if (text) o.text = tess::utf16_to_utf8(*text);
    o.owned = true;
  }
  xcb_set_selection_owner(c_, selection_window_, selection, XCB_CURRENT_TIME);
  xcb_flush(c_);
}

void backend::publish(std::optional<std::u16string> text) {
  take_selection(atoms_[a_clipboard], std::move(text));
}

void backend::publish_primary(std::u16string text) { take_selection(XCB_ATOM_PRIMARY, std::move(text)); }

std::optional<std::u16string> backend::fetch_text() { return fetch_selection(atoms_[a_clipboard]); }

std::optional<std::u16string> backend::fetch_primary() { return fetch_selection(XCB_ATOM_PRIMARY); }

void backend::hand_to_manager() {
  // Shares this lock with fetch_selection: both use the one event queue, the fetching_ flag and
  // the same property, so two exchanges at a time would take each other's answers.
  std::lock_guard one_at_a_time(fetch_mtx_);
  std::unique_lock lk(selection_mtx_);
  if (dead_ || !clipboard_.owned || !clipboard_.text) return;
  lk.unlock();
  auto* owner =
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_[a_clipboard_manager]), nullptr);
  const bool managed = owner != nullptr && owner->owner != XCB_NONE;
  std::free(owner);
  if (!managed) return;
  lk.lock();
  // Done before the request goes out: on_selection_event drops events while fetching_ is false,
  // and an event left from before could pass for the answer.
  selection_events_.clear();
  fetching_ = true;
  lk.unlock();
  // The manager asks for the text (the reader answers) and then tells that it has it.
  xcb_convert_selection(c_, selection_window_, atoms_[a_clipboard_manager], atoms_[a_save_targets],
                        atoms_[a_tess_selection], XCB_CURRENT_TIME);
  xcb_flush(c_);
  lk.lock();
  const auto deadline = std::chrono::steady_clock::now() + answer_time;
  bool told = false;
  while (!told && !dead_ && !stopping_) {
    while (!selection_events_.empty() && !told) {
      const auto* ev = reinterpret_cast<const xcb_generic_event_t*>(selection_events_.front().data());
      // A refusal, which names no property, ends the wait as well: the manager has answered either
      // way.
      told =
          (ev->response_type & 0x7F) == XCB_SELECTION_NOTIFY &&
          reinterpret_cast<const xcb_selection_notify_event_t*>(ev)->selection == atoms_[a_clipboard_manager];
      selection_events_.pop_front();
    }
    // Waiting releases selection_mtx_, which on_selection_request needs to hand the manager the
    // text. A wake without the right event waits on towards the same deadline.
    if (!told && selection_cv_.wait_until(lk, deadline) == std::cv_status::timeout) break;
  }
  fetching_ = false;
  selection_events_.clear();
}

// Asks the owner for its targets, picks a text form, asks for that and decodes the answer by its
// type. It blocks while the reader thread queues the events through on_selection_event, so that
// thread must not call it.
std::optional<std::u16string> backend::fetch_selection(xcb_atom_t selection) {
  std::lock_guard one_at_a_time(fetch_mtx_);
  std::unique_lock lk(selection_mtx_);
  if (dead_) return std::nullopt;
  // Our own text comes straight from the offer, with no request to the server; owned without text
  // means none.
  if (const auto& o = offer_of(selection); o.owned)
    return o.text ? std::optional(tess::utf8_to_utf16(*o.text)) : std::nullopt;
  selection_events_.clear();
  fetching_ = true;
  const xcb_atom_t property = atoms_[a_tess_selection];
  // The next event the reader passed on that `wanted` accepts; others are dropped.
  auto next = [&](auto wanted) -> std::optional<std::vector<std::uint8_t>> {
    auto deadline = std::chrono::steady_clock::now() + answer_time;
    for (;;) {
      while (!selection_events_.empty()) {
        auto ev = std::move(selection_events_.front());
        selection_events_.pop_front();
        if (wanted(reinterpret_cast<const xcb_generic_event_t*>(ev.data()))) return ev;
      }
      // An event queued just as the time ran out is still looked at: the loop gives up only once
      // the queue is empty.
      if (dead_ || stopping_ || selection_cv_.wait_until(lk, deadline) == std::cv_status::timeout) {
        if (selection_events_.empty()) return std::nullopt;
      }
    }
  };
  // The owner's answer for `target` (assembled when it comes in INCR chunks), or none.
  auto convert = [&](xcb_atom_t target) -> std::optional<property_data> {
    // Requests and property reads run unlocked, so the reader can go on queueing events. The lock
    // is taken again before each wait and each return, as the caller expects it held.
    lk.unlock();
    // Clears what an abandoned exchange may have left, so that old data is not read as this
    // answer.
    xcb_delete_property(c_, selection_window_, property);
    xcb_convert_selection(c_, selection_window_, selection, target, property, XCB_CURRENT_TIME);
    xcb_flush(c_);
    lk.lock();
    // Matching the target keeps a late answer to the TARGETS request from passing for the text.
    auto notify = next([&](const xcb_generic_event_t* ev) {
      return (ev->response_type & 0x7F) == XCB_SELECTION_NOTIFY &&
             reinterpret_cast<const xcb_selection_notify_event_t*>(ev)->target == target;
    });
    if (!notify ||
        reinterpret_cast<const xcb_selection_notify_event_t*>(notify->data())->property == XCB_NONE)
      return std::nullopt;
    lk.unlock();
    // For an INCR answer this read also deletes the announcement, which tells the owner to send
    // the first chunk. The size announced is not used.
    auto first = take_property(c_, selection_window_, property, max_fetch);
    lk.lock();
    if (first.too_large) return std::nullopt;
    if (first.type != atoms_[a_incr]) return first;
    // Sent in chunks: each new value is read and deleted until an empty one ends it.
    property_data whole;
    for (;;) {
      auto ev = next([&](const xcb_generic_event_t* e) {
        if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
        auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        return p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE;
      });
      if (!ev) return std::nullopt;
      lk.unlock();
      // The limit is what remains of the cap: after 63 MiB, a chunk may hold 1 MiB at most.
      auto chunk = take_property(c_, selection_window_, property, max_fetch - whole.bytes.size());
      lk.lock();
      if (chunk.too_large) return std::nullopt;
      if (chunk.type == XCB_NONE) continue;  // already taken
      if (chunk.bytes.empty()) return whole;
      if (whole.type == XCB_NONE) whole.type = chunk.type;
      if (chunk.type != whole.type) return std::nullopt;  // not one answer
      whole.bytes += chunk.bytes;
    }
  };
  auto text = [&]() -> std::optional<std::u16string> {
    const xcb_atom_t utf8 = atoms_[a_utf8_string], plain = atoms_[a_text_plain_utf8];
    const xcb_atom_t latin1 = XCB_ATOM_STRING, any = atoms_[a_text];
    const xcb_atom_t plain_any = atoms_[a_text_plain], compound = atoms_[a_compound_text];
    // The owner's own list of targets picks the text form; an owner without one is asked for
    // UTF8_STRING. Only an answer of a text type is text: an image, for one, is not.
    xcb_atom_t target = utf8;
    if (auto targets = convert(atoms_[a_targets]); targets && targets->type == XCB_ATOM_ATOM) {
      std::vector<xcb_atom_t> offered(targets->bytes.size() / sizeof(xcb_atom_t));
      // An empty vector may have a null data pointer, which memcpy must not be given even for zero
      // bytes.
      if (!offered.empty())
        std::memcpy(offered.data(), targets->bytes.data(), offered.size() * sizeof(xcb_atom_t));
      auto offers = [&](xcb_atom_t a) {
        return std::find(offered.begin(), offered.end(), a) != offered.end();
      };
      // Compound text holds more than Latin-1; text/plain without a charset is the least sure.
      const xcb_atom_t preferred[] = {utf8, plain, compound, latin1, any, plain_any};
      // Our order decides, not the owner's: a list of TEXT, STRING, UTF8_STRING gives UTF8_STRING.
      auto found = std::find_if(std::begin(preferred), std::end(preferred), offers);
      if (found == std::end(preferred)) return std::nullopt;
      target = *found;
    }
    auto answer = convert(target);
    if (!answer) return std::nullopt;
    // The type of the answer decides the decoding, not the target asked for: an owner asked for
    // TEXT may answer with STRING.
    if (answer->type == latin1) {  // ISO 8859-1: each byte is the code point
      std::u16string wide(answer->bytes.size(), u'\0');
      // The step through unsigned char matters where char is signed: byte 0xE9 must give U+00E9,
      // not 0xFFE9.
      std::transform(answer->bytes.begin(), answer->bytes.end(), wide.begin(),
                     [](char b) { return static_cast<char16_t>(static_cast<unsigned char>(b)); });
      return wide;
    }
    if (answer->type == compound) return tess::utf8_to_utf16(compound_text_to_utf8(answer->bytes));
    // text/plain without a charset: UTF-8 as the programs that offer it write it.
    if (answer->type == utf8 || answer->type == plain || answer->type == any || answer->type == plain_any)
      return tess::utf8_to_utf16(answer->bytes);
    return std::nullopt;
  };
  auto result = text();
  fetching_ = false;
  selection_events_.clear();
  return result;
}

void backend::on_selection_event(xcb_generic_event_t* ev) {
  // The top bit marks events sent by another client with SendEvent, as a selection owner's answer
  // is; it is masked off so that these compare equal too.
  const std::uint8_t type = ev->response_type & 0x7F;
  if (xfixes_event_ != 0 && type == xfixes_event_ + XCB_XFIXES_SELECTION_NOTIFY) {
    auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(ev);
    // The notice of our own take_selection ends here; going on would drop the offer just made.
    if ((e->selection != atoms_[a_clipboard] && e->selection != XCB_ATOM_PRIMARY) ||
        e->owner == selection_window_)
      return;
    {
      std::lock_guard lk(selection_mtx_);
      auto& o = offer_of(e->selection);
      o.owned = false;
      o.text.reset();
    }
    if (e->selection == atoms_[a_clipboard])
      call_later([] { tess::winsys::detail::shared_clipboard_changed(); });
    return;
  }
  std::lock_guard lk(selection_mtx_);
  // With no exchange waiting nobody would empty the queue, so the event is dropped.
  if (!fetching_) return;
  auto* bytes = reinterpret_cast<const std::uint8_t*>(ev);
  // Copies the 32 bytes of a core event, so the queue does not depend on the life of `ev`.
  selection_events_.emplace_back(bytes, bytes + 32);
  selection_cv_.notify_all();
}

void backend::on_selection_request(xcb_selection_request_event_t* ev) {
  xcb_selection_notify_event_t reply{};
  reply.response_type = XCB_SELECTION_NOTIFY;
  reply.time = ev->time;
  reply.requestor = ev->requestor;
  reply.selection = ev->selection;
  reply.target = ev->target;
  // No property in the reply means refused; it is filled in below only once data has been written.
  reply.property = XCB_NONE;
  const xcb_atom_t property = ev->property != XCB_NONE ? ev->property : ev->target;  // old clients name none
  bool own = false;
  std::shared_ptr<const std::string> text;
  {
    std::lock_guard lk(selection_mtx_);
    if (ev->selection == atoms_[a_clipboard] || ev->selection == XCB_ATOM_PRIMARY) {
      const auto& o = offer_of(ev->selection);
      own = o.owned;
      // A copy of its own lets a long transfer go on with the old text when the offer is replaced
      // meanwhile.
      if (own && o.text) text = std::make_shared<const std::string>(*o.text);
    }
  }
  if (own && ev->target == atoms_[a_targets]) {
    std::vector<xcb_atom_t> targets{atoms_[a_targets]};
    if (text) {
      targets.push_back(atoms_[a_utf8_string]);
      targets.push_back(atoms_[a_text]);
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, ev->requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(targets.size()), targets.data());
    reply.property = property;
  } else if (text && (ev->target == atoms_[a_utf8_string] || ev->target == atoms_[a_text])) {
    if (text->size() > incr_threshold) {
      // Large: announce the size, then a chunk each time the requestor deletes the property.
      std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(text->size(), UINT32_MAX));
      // Our event mask on the requestor's window makes its property deletions reach us; it is set
      // before the announcement, so that the first deletion is not missed.
      std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(c_, ev->requestor, XCB_CW_EVENT_MASK, &mask);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, ev->requestor, property, atoms_[a_incr], 32, 1, &size);
      transfers_[{ev->requestor, property}] = transfer{text, 0, atoms_[a_utf8_string]};
    } else {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, ev->requestor, property, atoms_[a_utf8_string], 8,
                          static_cast<std::uint32_t>(text->size()), text->data());
    }
    reply.property = property;
  }
  // Sent after the property is written, as the requestor reads it on this notice.
  xcb_send_event(c_, 0, ev->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
  xcb_flush(c_);
}

void backend::continue_transfer(xcb_window_t requestor, xcb_atom_t property) {
  auto it = transfers_.find({requestor, property});
  if (it == transfers_.end()) return;
  auto& t = it->second;
  // A text of 600000 bytes goes as nine chunks of 65536 and one of 10176; the next call finds
  // nothing left, and n is 0.
  std::size_t n = std::min(incr_chunk, t.data->size() - t.offset);
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, t.type, 8,
                      static_cast<std::uint32_t>(n), t.data->data() + t.offset);
  t.offset += n;
  // The empty value just written is the end mark of INCR, so the transfer is dropped here and not
  // after the last chunk with data.
  if (n == 0) {
    std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &none);
    transfers_.erase(it);
  }
  xcb_flush(c_);
}

}  // namespace tess::x11::detail
