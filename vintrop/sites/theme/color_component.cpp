/*
 * Keeps the colours of a theme in a settings component and moves them between memory and the
 * settings text. One table of slots drives both directions: write_scheme walks it and lets
 * nested_writer turn dotted paths into nested objects, while read_group rebuilds those paths as it
 * descends and looks them up in the table. A colour without a custom value is written as null or
 * left out. color_component_object wraps a color_component for the settings code. Schemes also
 * hold child components, which are cloned when a scheme is copied.
 */
#include "vintrop/sites/theme/color_component.hpp"

#include <algorithm>
#include <cstddef>
#include <mutex>

#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/settings/nsm/component_io.hpp"
#include "vorn/core/settings/nsm/struct_reader.hpp"

namespace vorn::theme::details {

using namespace vorn::nsm::details;

// The position in this array is the group number used in the slot table, so reordering the rows
// would attach slots to the wrong group. The first string is the member name in the stored text;
// renaming it makes existing settings unreadable for that group.
const color_group_info color_groups[color_group_count] = {
    {"default_colors", "Default UI Colors"},
    {"menu", "Menu Colors"},
    {"rebar", "Rebar Colors"},
    {"toolbar", "Toolbar Colors"},
    {"frame", "Frame Colors"},
    {"listview", "List View Colors"},
    {"balloon", "Notification Window Colors"},
};

namespace {

// The offset lets one row address its entry in any color_table. The member may be nested, as in
// menu.hover.fill.
#define TESS_SLOT(G, M, P, T) \
  color_slot { G, P, T, offsetof(color_table, M) }
// Adjacent string literals are joined, so "hover" gives the paths "hover.fill", "hover.stroke" and
// "hover.text".
#define TESS_TRIPLE(G, M, P, F, S, T)                                         \
  TESS_SLOT(G, M.fill, P ".fill", F), TESS_SLOT(G, M.stroke, P ".stroke", S), \
      TESS_SLOT(G, M.text, P ".text", T)
#define TESS_PAIR(G, M, P, F, S) TESS_SLOT(G, M.fill, P ".fill", F), TESS_SLOT(G, M.stroke, P ".stroke", S)

// Rows of one group that share a parent path must stay next to each other. nested_writer closes an
// object as soon as a path leaves it, so a later row with the same parent would open a second
// object of the same name. Paths must be unique within a group, because slot_at returns the first
// match.
const color_slot slots[] = {
    TESS_SLOT(0, defaults.background, "background", "Background"),
    TESS_SLOT(0, defaults.control_background, "control_background", "Control background"),
    TESS_SLOT(0, defaults.text, "text", "Text/foreground"),
    TESS_SLOT(0, defaults.disabled, "disabled", "Disabled text"),
    TESS_SLOT(0, defaults.hyperlink, "hyperlink", "Hyperlink"),
    TESS_TRIPLE(0, defaults.hover, "hover", "Hover background", "Hover stroke", "Hover text"),
    TESS_TRIPLE(0, defaults.selected, "selected", "Selected background", "Selected stroke", "Selected text"),
    TESS_SLOT(1, menu.background, "background", "Background"),
    TESS_SLOT(1, menu.text, "text", "Text"),
    TESS_SLOT(1, menu.separator, "separator", "Separator"),
    TESS_SLOT(1, menu.disabled_text, "disabled_text", "Disabled text"),
    TESS_SLOT(1, menu.checked, "checked", "Checked background"),
    TESS_SLOT(1, menu.checked_disabled, "checked_disabled", "Checked & disabled background"),
    TESS_TRIPLE(1, menu.hover, "hover", "Hover background", "Hover stroke", "Hover text"),
    TESS_TRIPLE(1, menu.disabled_hover, "disabled_hover", "Disabled hover background",
                "Disabled hover stroke", "Disabled hover text"),
    TESS_SLOT(2, rebar.background, "background", "Background"),
    TESS_PAIR(2, rebar.chevron, "chevron", "Chevron dot fill color", "Chevron dot stroke color"),
    TESS_SLOT(3, toolbar.background, "background", "Background"),
    TESS_SLOT(3, toolbar.text, "text", "Text"),
    TESS_SLOT(3, toolbar.disabled, "disabled", "Disabled text"),
    TESS_SLOT(3, toolbar.separator, "separator", "Separator"),
    TESS_TRIPLE(3, toolbar.hover, "hover", "Hover background", "Hover stroke", "Hover text"),
    TESS_TRIPLE(3, toolbar.pressed, "pressed", "Pressed background", "Pressed stroke", "Pressed text"),
    TESS_PAIR(3, toolbar.disabled_pressed, "disabled_pressed", "Disabled pressed background",
              "Disabled pressed stroke"),
    TESS_SLOT(4, frame.frame.background, "frame.background", "Background"),
    TESS_SLOT(4, frame.frame.client_background, "frame.client_background", "Client background"),
    TESS_SLOT(4, frame.frame.document_frame_background, "frame.document_frame_background",
              "Document frame background"),
    TESS_SLOT(4, frame.frame.border, "frame.border", "Border"),
    TESS_PAIR(4, frame.header.inactive, "header.inactive", "Inactive header background",
              "Inactive header text/stroke"),
    TESS_PAIR(4, frame.header.active, "header.active", "Active header background",
              "Active header text/stroke"),
    TESS_TRIPLE(4, frame.hover, "hover", "Hover background", "Hover stroke", "Hover text"),
    TESS_SLOT(4, frame.title_text, "title_text", "Title text"),
    TESS_SLOT(4, frame.nav.shadow, "nav.shadow", "Navigation icon shadow"),
    TESS_SLOT(4, frame.nav.background, "nav.background", "Navigation icon background"),
    TESS_SLOT(4, frame.nav.highlight, "nav.highlight", "Navigation icon highlight"),
    TESS_SLOT(4, frame.nav.header, "nav.header", "Navigation icon header"),
    TESS_SLOT(4, frame.nav.frame, "nav.frame", "Navigation icon border"),
    TESS_PAIR(5, listview.normal, "normal", "Background", "Text"),
    TESS_PAIR(5, listview.header, "header", "Header background", "Header text"),
    TESS_TRIPLE(5, listview.selected.inactive, "selected.inactive", "Inactive selection background",
                "Inactive selection stroke", "Inactive selection text"),
    TESS_TRIPLE(5, listview.selected.active, "selected.active", "Active selection background",
                "Active selection stroke", "Active selection text"),
    TESS_PAIR(5, listview.hover, "hover", "Hover background", "Hover text"),
    TESS_SLOT(5, listview.grid, "grid", "Grid"),
    TESS_SLOT(5, listview.hyperlink, "hyperlink", "Hyperlink"),
    TESS_SLOT(5, listview.alternate_background, "alternate_background", "Alternate background"),
    TESS_TRIPLE(6, balloon.balloon, "balloon", "Background", "Stroke", "Text"),
    TESS_SLOT(6, balloon.dontDisplay, "dontDisplay", "\"Don't display anymore\" message"),
};

#undef TESS_PAIR
#undef TESS_TRIPLE
#undef TESS_SLOT

// A row added or removed by accident stops the build; a wanted change has to adjust this number
// too.
static_assert(std::size(slots) == 74);

constexpr std::uint32_t tag_member = 0x80;
constexpr std::uint32_t tag_color = tag_member | kind_number | tag_hex;

// A null child stays null instead of being dereferenced.
com_ptr<IComponent> clone_of(const com_ptr<IComponent>& c) { return c ? c->clone() : com_ptr<IComponent>(); }

// ---- writing --------------------------------------------------------------------------------

// Opens and closes the objects on the way between consecutive slot paths of one group.
class nested_writer {
 public:
  explicit nested_writer(writer_context& ctx) : ctx_(ctx) {}
  // Closes the objects that the last path left open. The writer must therefore be destroyed before
  // the scope of the object it writes into.
  ~nested_writer() { close_to(0); }

  // Writes one slot and reuses the objects that are already open. After "header.inactive.stroke",
  // the path "header.active.fill" keeps "header", closes "inactive" and opens "active"; the next
  // path, "header.active.stroke", opens nothing. The parents are opened even when the colour
  // itself is then left out.
  void write(std::string_view path, const color_entry& e, bool omit_unset) {
    const std::size_t dot = path.rfind('.');
    const std::string_view parent = dot == path.npos ? std::string_view{} : path.substr(0, dot);
    const std::string_view leaf = dot == path.npos ? path : path.substr(dot + 1);
    // Close the objects that are not on this path, then open the missing ones.
    std::size_t keep = 0;
    while (keep < open_.size() && keep < depth_of(parent) && open_[keep] == segment(parent, keep)) ++keep;
    close_to(keep);
    for (std::size_t i = keep; i < depth_of(parent); ++i) {
      // The views point into the string literals of the slot table, so they stay valid while the
      // writer uses them.
      open_.push_back(segment(parent, i));
      // The number of members depends on which colours are left out, so no real count is passed
      // here.
      ctx_->begin_object(open_.back(), tag_member | kind_object, -1, 0);
    }
    // A set colour becomes a number. An unset one becomes null, which read_color turns back into
    // unset, or is left out when the caller asks for that.
    if (e.has_custom)
      ctx_->write_int64(leaf, tag_color, std::int64_t(color_to_number(e.custom)));
    else if (!omit_unset)
      ctx_->write_null(leaf, tag_member);
  }

 private:
  // Counts the segments: none for an empty parent, 1 for "header", 2 for "header.active".
  static std::size_t depth_of(std::string_view parent) {
    return parent.empty() ? 0 : std::size_t(std::count(parent.begin(), parent.end(), '.')) + 1;
  }
  // Drops i leading segments and returns the next one: for "header.active", 0 gives "header" and 1
  // gives "active". The index must be below depth_of(parent).
  static std::string_view segment(std::string_view parent, std::size_t i) {
    for (; i > 0; --i) parent.remove_prefix(parent.find('.') + 1);
    return parent.substr(0, parent.find('.'));
  }
  void close_to(std::size_t n) {
    while (open_.size() > n) {
      open_.pop_back();
      ctx_.end_object();
    }
  }
  writer_context& ctx_;
  std::vector<std::string_view> open_;
};

// True when the scheme has neither a set colour nor a child entry; even an entry with a null child
// counts as content. The const_cast is needed because the slot accessor takes a mutable table, and
// the entry is only read here.
bool all_automatic(const color_scheme& s) {
  if (!s.other_colors.empty()) return false;
  for (const auto& slot : slots)
    if (slot.in(const_cast<color_table&>(s.main_colors)).has_custom) return false;
  return true;
}

// `saved`: a scheme of the "schemes" map. When unset colours are left out, such a scheme without
// any set colour or child would be written as an empty object, which the store drops; a marker
// member keeps it.
void write_scheme(writer_context& ctx, std::string_view name, const color_scheme& s, bool omit_unset,
                  bool saved = false) {
  object_scope scheme(ctx, name, tag_member | kind_object, 2);
  // read_scheme reads this member and ignores its value; being present is its whole purpose.
  if (saved && omit_unset && all_automatic(s)) ctx->write_bool("automatic", tag_member | kind_bool, true);
  {
    object_scope main(ctx, "main_colors", tag_member | kind_object, color_group_count);
    for (int g = 0; g < color_group_count; ++g) {
      object_scope group(ctx, color_groups[g].name, tag_member | kind_object, -1);
      // Declared after the group's scope and so destroyed before it, which closes the nested
      // objects before the group itself.
      nested_writer out(ctx);
      for (const auto& slot : slots)
        if (slot.group == g)
          out.write(slot.path, slot.in(const_cast<color_table&>(s.main_colors)), omit_unset);
    }
  }
  object_scope others(ctx, "other_colors", tag_member | kind_object, std::int32_t(s.other_colors.size()));
  // stored_key is the counterpart of loaded_key in read_scheme; both sides have to agree for a
  // child to come back under its own name.
  for (const auto& [child_name, child] : s.other_colors)
    write_component_member(ctx, stored_key(child_name), with_version(tag_member, 0), child);
}

// ---- reading --------------------------------------------------------------------------------

void read_color(reader_context& ctx, const member_header& h, color_entry& e) {
  // A null clears the mark but leaves the old custom value in the entry, so has_custom must be
  // checked before custom is used.
  if (!(h.kind & kind_present)) {
    e.has_custom = false;
    return;
  }
  if (!(h.kind & kind_number)) raise_load_exception(ctx, u"Number expected");
  std::int64_t n = 0;
  ctx->read_int64(n);
  // Keeps the low 32 bits of the number. A colour stored as a negative value still works: -1
  // becomes 0xFFFFFFFF, opaque white.
  e.custom = color_from_number(std::uint32_t(std::uint64_t(n)));
  e.has_custom = true;
}

// Finds the slot with exactly this path, or null; a parent such as "hover" is not a slot itself.
const color_slot* slot_at(int group, std::string_view path) {
  for (const auto& s : slots)
    if (s.group == group && s.path == path) return &s;
  return nullptr;
}

// Tells whether some slot lies below this path. The dot after the prefix is what counts: in the
// menu group "hover" is a record because of "hover.fill", but "checked" is not, although
// "checked_disabled" begins with it.
bool is_record(int group, std::string_view prefix) {
  for (const auto& s : slots)
    if (s.group == group && s.path.size() > prefix.size() && s.path.starts_with(prefix) &&
        s.path[prefix.size()] == '.')
      return true;
  return false;
}

// Reads the members of one object and calls itself for nested ones. The prefix is empty or ends
// with a dot: "header" leads to "header.", then "header.active.", until "header.active.fill" names
// a slot. Since is_record must agree before each step down, the depth of the slot paths limits the
// recursion. Colours that the text does not mention keep their values.
void read_group(reader_context& ctx, int group, color_table& table, const std::string& prefix) {
  read_object_members(ctx, [&](const member_header& h) {
    const std::string path = prefix + std::string(h.name);
    if (const color_slot* slot = slot_at(group, path)) {
      read_color(ctx, h, slot->in(table));
    } else if ((h.kind & kind_object) && is_record(group, path)) {
      read_group(ctx, group, table, path + ".");
    } else {
      // Passes over names that the table does not know and records that are not objects, so that
      // reading can go on with the next member.
      ctx->skip_unknown();
    }
  });
}

// Reads into an existing scheme. Main colours are merged even when the context asks for
// replacement; only the children are cleared in that case.
void read_scheme(reader_context& ctx, const member_header& h, color_scheme& s) {
  expect_kind(ctx, h, kind_object);
  read_object_members(ctx, [&](const member_header& m) {
    if (m.name == "main_colors") {
      expect_kind(ctx, m, kind_object);
      read_object_members(ctx, [&](const member_header& g) {
        for (int i = 0; i < color_group_count; ++i) {
          if (g.name != color_groups[i].name) continue;
          expect_kind(ctx, g, kind_object);
          read_group(ctx, i, s.main_colors, {});
          // Leaves the lambda for this member, so skip_unknown is reached only when no group name
          // matched.
          return;
        }
        ctx->skip_unknown();
      });
    } else if (m.name == "automatic" && (m.kind & kind_bool)) {
      // The value is not used, but it has to be read to move past the member.
      bool marker = false;
      ctx->read_bool(marker);
    } else if (m.name == "other_colors") {
      expect_kind(ctx, m, kind_object);
      if (ctx.replace()) s.other_colors.clear();
      read_object_members(ctx, [&](const member_header& c) {
        std::string name(loaded_key(c.name));
        auto it = s.other_colors.find(name);
        if (it != s.other_colors.end() && !ctx.replace()) {
          // Merging reads into the child that is already there, so the object stays the same for
          // whoever holds it.
          read_component_value(ctx, c, it->second);
          return;
        }
        com_ptr<IComponent> child;
        read_component_value(ctx, c, child);
        // try_emplace keeps an existing entry, so when a name occurs twice during a replacing
        // load, the first child stays.
        s.other_colors.try_emplace(std::move(name), std::move(child));
      });
    } else {
      ctx->skip_unknown();
    }
  });
}

// ---- the component object -------------------------------------------------------------------

class color_component_object
    : public vorn::com::details::object<color_component_object, vorn::nsm::details::component_wrapper_base> {
 public:
  explicit color_component_object(color_component initial = {}) : value_(std::move(initial)) {}

  GUID get_id() const override { return color_component::type_id; }
  // The argument is a copy of value_, and copying a scheme clones its children, so the clone does
  // not share them with this object.
  com_ptr<IComponent> clone() const override { return create(value_); }
  void save(writer_context& ctx, std::string_view name, std::uint32_t tag) const override {
    value_.write(ctx, name, tag, ctx.caps().omit_defaults);
  }
  void load(reader_context& ctx) override { value_.read(ctx); }
  // The pointer is untyped, so the caller must make sure that it is a color_component.
  // color_scheme's assignment does this for children by comparing get_id first.
  void assign(const void* source) override {
    const auto& from = *static_cast<const color_component*>(source);
    if (&from == &value_) return;
    // Assigning the current scheme merges the children, as color_scheme::operator= does. The
    // assignment of the map below also removes saved schemes that the source lacks.
    value_.current = from.current;
    value_.schemes = from.schemes;
  }
  void set_child(std::string_view name, com_ptr<IComponent> child) override {
    // A child that already exists under this name is kept, and the new one is dropped.
    value_.current.other_colors.try_emplace(std::string(name), std::move(child));
  }
  void* data() override { return &value_; }
  void reset() override { value_ = color_component{}; }

  static com_ptr<IComponent> create(color_component initial) {
    // The returned pointer needs a reference of its own, because the temporary from make_value
    // gives up its reference at the end of this statement.
    return com_ptr<IComponent>(
        vorn::com::details::make_value<color_component_object>(std::move(initial)).get());
  }

 private:
  color_component value_;
};

}  // namespace

// The span refers to a static table, so callers may keep it.
std::span<const color_slot> color_slots() noexcept { return slots; }

// Packs a colour as alpha, red, green, blue from the highest byte down. The fraction is cut off,
// not rounded: 0.5 gives 127. Components are expected to lie between 0 and 1; a larger one wraps,
// so 1.5 gives 382 and then 126.
std::uint32_t color_to_number(const D2D1_COLOR_F& c) noexcept {
  auto byte = [](float v) { return std::uint32_t(std::uint8_t(std::int32_t(v * 255.0f))); };
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

D2D1_COLOR_F color_from_number(std::uint32_t n) noexcept {
  // A hair above 1/255, which matters because color_to_number cuts off fractions: a product just
  // below a whole number would lose one step. So 128 becomes about 0.50196 and comes back as 128.
  constexpr float unit = 0.003921569f;
  // The struct starts with red and ends with alpha, while the number has alpha at the top.
  return {float((n >> 16) & 0xFF) * unit, float((n >> 8) & 0xFF) * unit, float(n & 0xFF) * unit,
          float((n >> 24) & 0xFF) * unit};
}

// Children are cloned, so later changes to one scheme's children do not reach the other.
color_scheme::color_scheme(const color_scheme& other) : main_colors(other.main_colors) {
  for (const auto& [name, child] : other.other_colors) other_colors.emplace(name, clone_of(child));
}

// Overwrites the main colours but merges the children: those that the source lacks stay, and new
// names get clones. A null child in the source adds an empty entry under a new name but leaves an
// existing child alone.
color_scheme& color_scheme::operator=(const color_scheme& other) {
  if (this == &other) return *this;
  main_colors = other.main_colors;
  for (const auto& [name, child] : other.other_colors) {
    auto it = other_colors.find(name);
    if (it == other_colors.end()) {
      other_colors.emplace(name, clone_of(child));
    } else if (child) {
      // A child of the same type takes over the values in place, which keeps its object valid for
      // other holders. data() may be passed to assign only after the ids match; otherwise the
      // child is replaced by a clone.
      if (it->second && it->second->get_id() == child->get_id())
        it->second->assign(child->data());
      else
        it->second = child->clone();
    }
  }
  return *this;
}

// Children are set back to their defaults but stay in the map as the same objects.
void color_scheme::reset() {
  main_colors = color_table{};
  for (auto& [name, child] : other_colors)
    if (child) child->reset();
}

void color_component::write(writer_context& ctx, std::string_view name, std::uint32_t tag,
                            bool omit_unset) const {
  object_scope top(ctx, name, tag | kind_object, 2);
  write_scheme(ctx, "current", current, omit_unset);
  object_scope all(ctx, "schemes", tag_member | kind_object, std::int32_t(schemes.size()));
  // Passing true marks these as saved schemes, so one without any content still gets its marker
  // member and does not vanish from the list. The current scheme needs no marker.
  for (const auto& [scheme_name, scheme] : schemes)
    write_scheme(ctx, stored_key(scheme_name), scheme, omit_unset, true);
}

void color_component::read(reader_context& ctx) {
  read_object_members(ctx, [&](const member_header& h) {
    if (h.name == "current") {
      read_scheme(ctx, h, current);
    } else if (h.name == "schemes") {
      expect_kind(ctx, h, kind_object);
      // Replacing drops the saved schemes that the text no longer lists. Without it, schemes are
      // merged by name.
      if (ctx.replace()) schemes.clear();
      read_object_members(ctx, [&](const member_header& s) {
        std::string scheme_name(loaded_key(s.name));
        auto it = schemes.find(scheme_name);
        if (it != schemes.end() && !ctx.replace()) {
          read_scheme(ctx, s, it->second);
          return;
        }
        // The scheme is read completely before it enters the map, so an exception on the way
        // leaves no half-read entry under the new name.
        color_scheme fresh;
        read_scheme(ctx, s, fresh);
        schemes.try_emplace(std::move(scheme_name), std::move(fresh));
      });
    } else {
      ctx->skip_unknown();
    }
  });
}

// The first call also registers the type, which lets the loader create this component from its
// type id. call_once keeps that to a single registration even when several threads call at the
// same time.
com_ptr<IComponent> create_color_component() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_component_type(color_component::type_id, [] { return color_component_object::create({}); });
  });
  return color_component_object::create({});
}

}  // namespace vorn::theme::details
