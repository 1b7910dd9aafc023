/*
 * Turns a docking layout record into settings members and back, and also copies, compares and
 * checks such records. The write and read helpers mirror each other for each record type and
 * recurse through write_frame and read_frame, because the children of a split are frames again.
 * The readers identify a member by its position in a name table, so table order and switch cases
 * form one contract. frame_component_object wraps one record as a settings component and passes
 * the reader or writer on to it. Reading does not run validate_layout; a caller does that on the
 * filled record before relying on its bounds.
 */
#include "vorn/docframe/layout_component.hpp"

#include <cmath>
#include <set>
#include <unordered_set>

#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/settings/nsm/struct_reader.hpp"

namespace vorn::docframe::impl {

using namespace vorn::nsm::details;

namespace {

// Each tag joins the present bit with a value kind, and is_null tests that same bit on the way
// back.
constexpr std::uint32_t tag_number = kind_present | kind_number;
constexpr std::uint32_t tag_hex_number = tag_number | tag_hex;
constexpr std::uint32_t tag_text = kind_present | kind_string;
constexpr std::uint32_t tag_bool = kind_present | kind_bool;
constexpr std::uint32_t tag_list = kind_present | kind_array;
constexpr std::uint32_t tag_record = kind_present | kind_object;

// The callbacks given to read_struct switch on the position of a name in these tables: "clients"
// is 0 and "viewFrames" is 3, which the default case takes. Reordering a table without its switch
// would put values into the wrong fields.
constexpr auto component_members = make_member_set<4>({"clients", "root_frame", "ahbars", "viewFrames"});
// A client spells its rectangle "lastFloatingPosition" while a leaf uses "last_floating_position".
// The strings must match those passed by write_client and write_leaf, or the value is not found
// again.
constexpr auto client_members =
    make_member_set<5>({"key", "title", "frame_key", "lastFloatingPosition", "visible"});
constexpr auto split_members = make_member_set<5>({"separator", "horizontal", "left", "right", "chain"});
constexpr auto link_members = make_member_set<4>({"separator", "horizontal", "sibling_first", "sibling"});
constexpr auto leaf_members = make_member_set<7>(
    {"key", "name", "state", "autohide_mode", "type", "active_client", "last_floating_position"});
constexpr auto bar_members = make_member_set<2>({"frames", "index"});
constexpr auto rect_members = make_member_set<4>({"left", "top", "right", "bottom"});

// Null is the missing present bit alone; the kind bits play no part in the test.
bool is_null(const member_header& h) noexcept { return (h.kind & kind_present) == 0; }

// The type of the field picks the overload: keys go through this one, separators and rectangle
// sides through the float one. The kind is checked before the value is taken.
void read_number(reader_context& ctx, const member_header& h, std::uint64_t& value) {
  expect_kind(ctx, h, kind_number);
  ctx->read_uint64(value);
}

void read_number(reader_context& ctx, const member_header& h, float& value) {
  expect_kind(ctx, h, kind_number);
  ctx->read_float(value);
}

// Reads a list: emptied first, room reserved for the announced count, elements appended.
template <class T, class ReadElement>
void read_list(reader_context& ctx, const member_header& h, std::vector<T>& list,
               ReadElement&& read_element) {
  expect_kind(ctx, h, kind_array);
  const std::int32_t count = ctx->begin_array();
  list.clear();
  // The announced count only sizes the reservation and is capped at 4096: a count of 1000000
  // reserves 4096 and the vector grows as elements arrive. Zero or a negative count reserves
  // nothing.
  if (count > 0) list.reserve(std::size_t(std::min(count, 1 << 12)));
  for (;;) {
    // The end marker stops the loop, not the count, so the list gets as many elements as the input
    // really holds.
    const member_header e = ctx->next_member(true);
    if (is_end(e.kind)) break;
    // The element is appended with its defaults and then filled in place. The reference is good
    // only during this call, since the next append may move the elements.
    read_element(e, list.emplace_back());
  }
  ctx->end_array();
}

// Optional members follow the replace flag: a value starts afresh when the flag is set or the
// field is absent; null empties the field only when the flag is set.
template <class T, class ReadValue>
void read_optional(reader_context& ctx, const member_header& h, std::optional<T>& field,
                   ReadValue&& read_value) {
  if (is_null(h)) {
    if (ctx.replace()) field.reset();
    return;
  }
  // Without the replace flag an existing value is kept and read into, rather than being swapped
  // for a new one.
  if (ctx.replace() || !field) field.emplace();
  read_value(*field);
}

void write_rect(writer_context& ctx, std::string_view name, const layout_rect& r) {
  // The 4 is the full member count, not the number written: under omit_defaults a rectangle of {0,
  // 5, 0, 5} still opens with 4 and writes only top and bottom.
  object_scope obj(ctx, name, tag_record, 4);
  const bool all = !ctx.caps().omit_defaults;
  const float values[4] = {r.left, r.top, r.right, r.bottom};
  const char* names[4] = {"left", "top", "right", "bottom"};
  // Leaving out a side of 0 loses nothing for a fresh record, because layout_rect starts with all
  // sides at 0.
  for (int i = 0; i < 4; ++i)
    if (all || values[i] != 0.0f) ctx->write_float(names[i], tag_number, values[i]);
}

void read_rect(reader_context& ctx, layout_rect& r) {
  read_struct(ctx, rect_members, [&](std::size_t i, const member_header& h) {
    float* fields[4] = {&r.left, &r.top, &r.right, &r.bottom};
    read_number(ctx, h, *fields[i]);
  });
}

// Declared ahead because the calls form a circle: a frame writes a split, and a split and its
// links write frames.
void write_frame(writer_context& ctx, std::string_view name, const frame_dto& frame);

void write_link(writer_context& ctx, const split_link_dto& l) {
  // The name is empty because links are list elements; clients and bars are written the same way.
  object_scope obj(ctx, {}, tag_record, 4);
  const bool all = !ctx.caps().omit_defaults;
  if (all || l.separator != 0.0f) ctx->write_float("separator", tag_number, l.separator);
  if (all || l.horizontal) ctx->write_bool("horizontal", tag_bool, l.horizontal);
  if (all || l.sibling_first) ctx->write_bool("sibling_first", tag_bool, l.sibling_first);
  if (all || l.sibling) write_frame(ctx, "sibling", l.sibling);
}

void write_split(writer_context& ctx, std::string_view name, const split_frame_dto& s) {
  // The announced count must agree with the test further down: "chain" is the fifth member and
  // appears only when it has links.
  object_scope obj(ctx, name, tag_record, s.chain.empty() ? 4 : 5);
  const bool all = !ctx.caps().omit_defaults;
  if (all || s.separator != 0.0f) ctx->write_float("separator", tag_number, s.separator);
  if (all || s.horizontal) ctx->write_bool("horizontal", tag_bool, s.horizontal);
  if (all || s.left) write_frame(ctx, "left", s.left);
  if (all || s.right) write_frame(ctx, "right", s.right);
  // Left out when empty, so that a layout without chains reads as before.
  if (!s.chain.empty()) {
    // The links are written by a loop, so a chain of 50 outer splits adds one list to the nesting
    // instead of 50 records inside each other. Their order carries the structure and must be kept.
    array_scope list(ctx, "chain", tag_list, std::int32_t(s.chain.size()));
    for (const auto& l : s.chain) write_link(ctx, l);
  }
}

void write_leaf(writer_context& ctx, std::string_view name, const leaf_frame_dto& l) {
  // Variant number 1 in the tag is what marks a leaf. Splits use the plain record tag, and
  // read_frame has nothing else to tell the two apart, so changing the number here breaks reading.
  object_scope obj(ctx, name, with_version(tag_record, 1), 7);
  const bool all = !ctx.caps().omit_defaults;
  // The key and autohide_mode are written even when 0, unlike the members around them, which
  // omit_defaults may drop.
  ctx->write_uint64("key", tag_hex_number, l.key);
  if (all || !l.name.empty()) ctx->write_string("name", tag_text, l.name);
  if (all || l.state != 0) ctx->write_int64("state", tag_number, l.state);
  ctx->write_uint64("autohide_mode", tag_hex_number, l.autohide_mode);
  if (all || l.type != 0) ctx->write_uint64("type", tag_number, l.type);
  // An active_client of 0 is a real value and is written. Only a missing one becomes null, or
  // nothing at all under omit_defaults.
  if (l.active_client)
    ctx->write_int64("active_client", tag_number, *l.active_client);
  else if (all)
    ctx->write_null("active_client", tag_number);
  write_rect(ctx, "last_floating_position", l.last_floating_position);
}

// An absent frame, a null split pointer and a null leaf pointer all come out as the same null.
// frames_equal tells the three apart, but reading cannot restore which one it was.
void write_frame(writer_context& ctx, std::string_view name, const frame_dto& frame) {
  if (!frame) {
    ctx->write_null(name, tag_record);
    return;
  }
  if (const auto* split = std::get_if<0>(&*frame)) {
    if (*split)
      write_split(ctx, name, **split);
    else
      ctx->write_null(name, tag_record);
  } else {
    const auto& leaf = std::get<1>(*frame);
    if (leaf)
      write_leaf(ctx, name, *leaf);
    else
      ctx->write_null(name, tag_record);
  }
}

void read_frame(reader_context& ctx, const member_header& h, frame_dto& frame);

void read_link(reader_context& ctx, split_link_dto& l) {
  read_struct(ctx, link_members, [&](std::size_t i, const member_header& h) {
    switch (i) {
      case 0:
        read_number(ctx, h, l.separator);
        break;
      case 1:
        read_member(ctx, h, l.horizontal);
        break;
      case 2:
        read_member(ctx, h, l.sibling_first);
        break;
      default:
        read_frame(ctx, h, l.sibling);
        break;
    }
  });
}

void read_split(reader_context& ctx, split_frame_dto& s) {
  read_struct(ctx, split_members, [&](std::size_t i, const member_header& h) {
    switch (i) {
      case 0:
        read_number(ctx, h, s.separator);
        break;
      case 1:
        read_member(ctx, h, s.horizontal);
        break;
      case 2:
        read_frame(ctx, h, s.left);
        break;
      case 3:
        read_frame(ctx, h, s.right);
        break;
      default:
        // The chain is the last name in split_members and so lands in the default case. The links
        // are appended in input order, which keeps the outermost first.
        read_list(ctx, h, s.chain, [&](const member_header&, split_link_dto& l) { read_link(ctx, l); });
        break;
    }
  });
}

void read_leaf(reader_context& ctx, leaf_frame_dto& l) {
  read_struct(ctx, leaf_members, [&](std::size_t i, const member_header& h) {
    switch (i) {
      case 0:
        read_number(ctx, h, l.key);
        break;
      case 1:
        read_member(ctx, h, l.name);
        break;
      case 2:
        read_member(ctx, h, l.state);
        break;
      case 3:
        read_member(ctx, h, l.autohide_mode);
        break;
      case 4:
        read_member(ctx, h, l.type);
        break;
      case 5:
        // The lambda may use the outer header again, because read_optional has already dealt with
        // null before calling it.
        read_optional(ctx, h, l.active_client, [&](std::int32_t& v) { read_member(ctx, h, v); });
        break;
      default:
        // This rectangle is not optional, so it is read straight into the record, without the null
        // handling that a client's rectangle gets.
        read_rect(ctx, l.last_floating_position);
        break;
    }
  });
}

// The member's variant number picks the alternative: none a split, any other a leaf.
void read_frame(reader_context& ctx, const member_header& h, frame_dto& frame) {
  // Same rule as read_optional: null removes the frame only under the replace flag, otherwise the
  // present subtree stays.
  if (is_null(h)) {
    if (ctx.replace()) frame.reset();
    return;
  }
  const bool leaf = version_of(h.kind) != 0;
  // Without the replace flag a record of the same kind is read into in place. If the kind differs,
  // say a leaf arrives where a split stands, or the pointer is null, a new record is built below
  // and takes the old one's place.
  if (!ctx.replace() && frame) {
    if (auto* split = std::get_if<0>(&*frame); split && !leaf && *split) {
      read_split(ctx, **split);
      return;
    }
    if (auto* l = std::get_if<1>(&*frame); l && leaf && *l) {
      read_leaf(ctx, **l);
      return;
    }
  }
  if (leaf) {
    // The new record is filled before it is stored, so `frame` changes only once the whole record
    // has been read.
    auto record = std::make_unique<leaf_frame_dto>();
    read_leaf(ctx, *record);
    frame.emplace(std::in_place_index<1>, std::move(record));
  } else {
    auto record = std::make_unique<split_frame_dto>();
    read_split(ctx, *record);
    frame.emplace(std::in_place_index<0>, std::move(record));
  }
}

void write_client(writer_context& ctx, const client_dto& c) {
  object_scope obj(ctx, {}, tag_record, 5);
  const bool all = !ctx.caps().omit_defaults;
  // Both keys are written whatever their value; the title, the rectangle and the visible flag
  // follow omit_defaults.
  ctx->write_uint64("key", tag_hex_number, c.key);
  if (all || !c.name.empty()) ctx->write_string("title", tag_text, c.name);
  ctx->write_uint64("frame_key", tag_hex_number, c.frame_key);
  if (c.last_floating_position)
    write_rect(ctx, "lastFloatingPosition", *c.last_floating_position);
  else if (all)
    ctx->write_null("lastFloatingPosition", tag_record);
  if (all || c.visible) ctx->write_bool("visible", tag_bool, c.visible);
}

void read_client(reader_context& ctx, client_dto& c) {
  read_struct(ctx, client_members, [&](std::size_t i, const member_header& h) {
    switch (i) {
      case 0:
        read_number(ctx, h, c.key);
        break;
      case 1:
        read_member(ctx, h, c.name);
        break;
      case 2:
        read_number(ctx, h, c.frame_key);
        break;
      case 3:
        read_optional(ctx, h, c.last_floating_position, [&](layout_rect& r) { read_rect(ctx, r); });
        break;
      default:
        read_member(ctx, h, c.visible);
        break;
    }
  });
}

void write_bar(writer_context& ctx, const ahbar_dto& b) {
  object_scope obj(ctx, {}, tag_record, 2);
  const bool all = !ctx.caps().omit_defaults;
  if (all || !b.frames.empty()) {
    // The list holds bare frame keys, not frame records; the frames themselves are stored in the
    // tree under root_frame.
    array_scope list(ctx, "frames", tag_list, std::int32_t(b.frames.size()));
    for (std::uint64_t key : b.frames) ctx->write_uint64({}, tag_hex_number, key);
  }
  if (all || b.index != 0) ctx->write_int64("index", tag_number, b.index);
}

// The elements of "frames" are plain numbers, so each is read with its own header `e`, not with
// the header `h` of the list.
void read_bar(reader_context& ctx, ahbar_dto& b) {
  read_struct(ctx, bar_members, [&](std::size_t i, const member_header& h) {
    if (i == 0)
      read_list(ctx, h, b.frames,
                [&](const member_header& e, std::uint64_t& key) { read_number(ctx, e, key); });
    else
      read_member(ctx, h, b.index);
  });
}

// Holds the record by value. data() hands out its address, which frame_component_of casts back, so
// that pointer lives no longer than this component.
class frame_component_object
    : public vorn::com::details::object<frame_component_object, component_wrapper_base> {
 public:
  // Making a component is enough to register the type; register_type lets only the first call do
  // the work.
  frame_component_object() { register_type(); }

  GUID get_id() const override { return frame_component::type_id; }
  // A clone copies the layout; its viewFrames starts at 1.
  com_ptr<IComponent> clone() const override {
    auto copy = make_frame_component();
    frame_component_of(copy.get())->copy_layout_from(value_);
    return copy;
  }
  void save(writer_context& ctx, std::string_view name, std::uint32_t tag) const override {
    value_.write(ctx, name, tag);
  }
  void load(reader_context& ctx) override { value_.read(ctx); }
  // Assigning keeps this component's viewFrames.
  void assign(const void* source) override {
    // The pointer is cast without a check, so the caller must pass a frame_component, such as the
    // data() of a component with the same type id.
    if (source != &value_) value_.copy_layout_from(*static_cast<const frame_component*>(source));
  }
  void* data() override { return &value_; }
  // Unlike assign, this also sets viewFrames back to 1, because the whole record is replaced.
  void reset() override { value_ = frame_component{}; }

  static void register_type() {
    static std::once_flag once;
    std::call_once(once, [] {
      // The factory makes a component, whose constructor comes back to register_type. It must
      // therefore not run during the registration itself, since entering the same once_flag again
      // from inside call_once deadlocks.
      register_component_type(frame_component::type_id, [] { return make_frame_component(); });
    });
  }

 private:
  frame_component value_;
};

}  // namespace

// The copy has to be made by hand because unique_ptr cannot be copied. It recurses into children
// and chain siblings and keeps absent frames and null records as they are, so copy and source have
// the same shape.
frame_dto clone_frame(const frame_dto& f) {
  if (!f) return std::nullopt;
  if (const auto* split = std::get_if<0>(&*f)) {
    if (!*split) return frame_dto(std::in_place, std::in_place_index<0>, nullptr);
    auto copy = std::make_unique<split_frame_dto>();
    copy->separator = (*split)->separator;
    copy->horizontal = (*split)->horizontal;
    copy->left = clone_frame((*split)->left);
    copy->right = clone_frame((*split)->right);
    copy->chain.reserve((*split)->chain.size());
    for (const auto& l : (*split)->chain)
      copy->chain.push_back({l.separator, l.horizontal, l.sibling_first, clone_frame(l.sibling)});
    return frame_dto(std::in_place, std::in_place_index<0>, std::move(copy));
  }
  const auto& leaf = std::get<1>(*f);
  // A leaf owns no other frames, so its own copy constructor is enough.
  return frame_dto(std::in_place, std::in_place_index<1>,
                   leaf ? std::make_unique<leaf_frame_dto>(*leaf) : nullptr);
}

bool frames_equal(const frame_dto& a, const frame_dto& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->index() != b->index()) return false;
  if (a->index() == 0) {
    const auto& x = std::get<0>(*a);
    const auto& y = std::get<0>(*b);
    // Two null records of the same kind are equal; one null and one filled are not. After this
    // line both pointers can be used.
    if (!x || !y) return !x && !y;
    // The lengths are compared first so that the index below is valid in both chains.
    if (x->chain.size() != y->chain.size()) return false;
    for (std::size_t i = 0; i < x->chain.size(); ++i) {
      const auto& p = x->chain[i];
      const auto& q = y->chain[i];
      // Separators are compared exactly, without a tolerance. A NaN differs from itself, so a
      // frame with one is not even equal to its own copy.
      if (p.separator != q.separator || p.horizontal != q.horizontal || p.sibling_first != q.sibling_first ||
          !frames_equal(p.sibling, q.sibling))
        return false;
    }
    return x->separator == y->separator && x->horizontal == y->horizontal && frames_equal(x->left, y->left) &&
           frames_equal(x->right, y->right);
  }
  const auto& x = std::get<1>(*a);
  const auto& y = std::get<1>(*b);
  if (!x || !y) return !x && !y;
  return *x == *y;
}

void frame_component::copy_layout_from(const frame_component& other) {
  if (&other == this) return;
  clients = other.clients;
  root_frame = clone_frame(other.root_frame);
  ahbars = other.ahbars;
}

void frame_component::write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
  // The caller's tag may carry further bits; the object kind is added here so that it need not be
  // passed.
  object_scope obj(ctx, name, tag | kind_object, 4);
  const bool all = !ctx.caps().omit_defaults;
  if (all || !clients.empty()) {
    array_scope list(ctx, "clients", tag_list, std::int32_t(clients.size()));
    for (const auto& c : clients) write_client(ctx, c);
  }
  if (all || root_frame) write_frame(ctx, "root_frame", root_frame);
  if (all || !ahbars.empty()) {
    array_scope list(ctx, "ahbars", tag_list, std::int32_t(ahbars.size()));
    for (const auto& b : ahbars) write_bar(ctx, b);
  }
  // The value left out is 1, the default of the struct, and not 0: a count of 0 is written even
  // under omit_defaults.
  if (all || viewFrames != 1) ctx->write_int64("viewFrames", tag_number, viewFrames);
}

// Ranges, duplicate keys and the limits on frames and clients are not looked at while reading;
// validate_layout judges the finished record.
void frame_component::read(reader_context& ctx) {
  read_struct(ctx, component_members, [&](std::size_t i, const member_header& h) {
    switch (i) {
      case 0:
        read_list(ctx, h, clients, [&](const member_header&, client_dto& c) { read_client(ctx, c); });
        break;
      case 1:
        read_frame(ctx, h, root_frame);
        break;
      case 2:
        read_list(ctx, h, ahbars, [&](const member_header&, ahbar_dto& b) { read_bar(ctx, b); });
        break;
      default:
        read_member(ctx, h, viewFrames);
        break;
    }
  });
}

std::uint32_t frame_component_service_id() noexcept {
  return vorn::services::service_id_of(frame_component::type_id);
}

void register_frame_component_type() { frame_component_object::register_type(); }

com_ptr<IComponent> make_frame_component() {
  return com_ptr<IComponent>(vorn::com::details::make_value<frame_component_object>().get());
}

// The id is compared before the cast because data() returns an untyped pointer. No reference is
// added, so the caller must keep the component alive while using the result.
frame_component* frame_component_of(IComponent* component) noexcept {
  if (!component || component->get_id() != frame_component::type_id) return nullptr;
  return static_cast<frame_component*>(component->data());
}

namespace {

// The frame count and the key set run across the whole tree, so each layout needs a fresh checker.
struct layout_checker {
  std::unordered_set<std::uint64_t> frame_keys;
  std::size_t frames = 0;
  std::optional<std::string> fault;

  // Keeps the first reason and returns false, so that a check can report and leave in one
  // statement.
  bool fail(std::string reason) {
    if (!fault) fault = std::move(reason);
    return false;
  }
  static bool finite(const layout_rect& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
  }

  bool check(const frame_dto& f, int depth) {
    // With the root at 0, depth 128 passes and 129 fails. The test comes before the one for
    // absence, so a split at depth 128 fails even with no children, since they are visited at 129.
    if (depth > max_layout_depth) return fail("frame tree too deep");
    if (!f) return true;
    // Splits, leaves and chain links share this counter: the 4096th passes and the 4097th fails.
    if (++frames > max_layout_frames) return fail("too many frames");
    if (const auto* split = std::get_if<0>(&*f)) {
      if (!*split) return fail("empty split record");
      if (!std::isfinite((*split)->separator)) return fail("separator not finite");
      // Every link of a chain checks its sibling at the same depth as left and right. A chain of
      // 1000 links thus adds 1000 to the counter but one level to the depth.
      for (const auto& l : (*split)->chain) {
        if (++frames > max_layout_frames) return fail("too many frames");
        if (!std::isfinite(l.separator)) return fail("separator not finite");
        if (!check(l.sibling, depth + 1)) return false;
      }
      return check((*split)->left, depth + 1) && check((*split)->right, depth + 1);
    }
    const auto& leaf = std::get<1>(*f);
    if (!leaf) return fail("empty leaf record");
    if (leaf->state < 0 || leaf->state > 2) return fail("frame state out of range");
    // autohide_mode and type are unsigned and need only an upper bound. state is signed and is
    // tested at both ends.
    if (leaf->autohide_mode > 3) return fail("auto-hide side out of range");
    if (leaf->type > 7) return fail("frame type out of range");
    if (leaf->active_client && *leaf->active_client < -1) return fail("active tab out of range");
    if (!finite(leaf->last_floating_position)) return fail("floating position not finite");
    // insert reports false for a key already met anywhere in the tree, not just under the same
    // split.
    if (!frame_keys.insert(leaf->key).second) return fail("duplicate frame key");
    return true;
  }
};

}  // namespace

std::optional<std::string> validate_layout(const frame_component& layout) {
  layout_checker checker;
  const auto* root = layout.root_frame ? std::get_if<0>(&*layout.root_frame) : nullptr;
  if (!root || !*root) return "the root is not a split";
  // With a chain, the outermost split is its first link, whose other child is the rest of the
  // chain, so only the sibling can be missing. Without one, left and right are the children and
  // both must be there.
  const bool root_whole =
      (*root)->chain.empty() ? (*root)->left && (*root)->right : bool((*root)->chain.front().sibling);
  if (!root_whole) return "the root split lacks a child";
  // A false result always comes through fail, so a reason is set here.
  if (!checker.check(layout.root_frame, 0)) return checker.fault;
  if (layout.ahbars.size() > 4) return "more than four auto-hide bars";
  // One set serves all bars, so a key listed twice on the same bar is refused as well.
  std::set<std::uint64_t> on_bars;
  for (const auto& bar : layout.ahbars)
    for (std::uint64_t key : bar.frames)
      if (!on_bars.insert(key).second) return "a frame on two auto-hide bars";
  if (layout.clients.size() > max_layout_clients) return "too many clients";
  std::unordered_set<std::uint64_t> client_keys;
  for (const auto& c : layout.clients) {
    if (c.last_floating_position && !layout_checker::finite(*c.last_floating_position))
      return "floating position not finite";
    if (!client_keys.insert(c.key).second) return "duplicate client key";
  }
  if (layout.viewFrames < 0) return "negative document frame count";
  return std::nullopt;
}

}  // namespace vorn::docframe::impl
