// The persisted arrangement of the docking host: the frame tree, which client sits in which
// leaf frame, the auto-hide bars and the document frame count, as the settings component
// `frame_component` with its JSON and registry forms.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vorn/core/settings/component.hpp"

namespace vorn::docframe::impl {

struct layout_rect {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const layout_rect&, const layout_rect&) = default;
};

struct client_dto {
  std::uint64_t key = 0;
  std::u16string name;  // stored as "title"
  std::uint64_t frame_key = 0;
  std::optional<layout_rect> last_floating_position;
  bool visible = false;
  friend bool operator==(const client_dto&, const client_dto&) = default;
};

struct split_frame_dto;
struct leaf_frame_dto;

// Absent, or exactly one of a split (alternative 0) or a leaf (alternative 1).
using frame_dto =
    std::optional<std::variant<std::unique_ptr<split_frame_dto>, std::unique_ptr<leaf_frame_dto>>>;

// One outer split of a chain: its separator and orientation, and its child that is not the
// next split of the chain (`sibling`), which comes first or second.
struct split_link_dto {
  float separator = 0.0f;
  bool horizontal = false;
  bool sibling_first = false;
  frame_dto sibling;
};

// A split, or a chain of nested splits stored flat: `chain` lists the outer splits from the
// outermost in, each holding the next in its other slot; separator, horizontal, left and right
// belong to the innermost. Docking frame after frame beside the last one builds such chains, so
// a saved layout nests only where a split has splits on both sides.
struct split_frame_dto {
  float separator = 0.0f;
  bool horizontal = false;
  frame_dto left;
  frame_dto right;
  std::vector<split_link_dto> chain;
};

struct leaf_frame_dto {
  std::uint64_t key = 0;
  std::u16string name;
  std::int32_t state = 0;
  std::uint32_t autohide_mode = 0;
  std::uint32_t type = 0;
  std::optional<std::int32_t> active_client;
  layout_rect last_floating_position;
  friend bool operator==(const leaf_frame_dto&, const leaf_frame_dto&) = default;
};

struct ahbar_dto {
  std::vector<std::uint64_t> frames;
  std::int32_t index = 0;
  friend bool operator==(const ahbar_dto&, const ahbar_dto&) = default;
};

// Deep copy and deep comparison of frame records.
frame_dto clone_frame(const frame_dto& f);
bool frames_equal(const frame_dto& a, const frame_dto& b);

struct frame_component {
  static constexpr GUID type_id = make_guid("{C6B1DFAB-8F84-4EF0-8DDE-945320FB7260}");

  std::vector<client_dto> clients;
  frame_dto root_frame;
  std::vector<ahbar_dto> ahbars;
  std::int32_t viewFrames = 1;

  frame_component() = default;
  frame_component(frame_component&&) = default;
  frame_component& operator=(frame_component&&) = default;
  // Copies clients, the frame tree (deep) and the bars; viewFrames is not copied.
  void copy_layout_from(const frame_component& other);

  void write(vorn::nsm::details::writer_context& ctx, std::string_view name, std::uint32_t tag) const;
  void read(vorn::nsm::details::reader_context& ctx);

  friend bool operator==(const frame_component& a, const frame_component& b) {
    return a.clients == b.clients && frames_equal(a.root_frame, b.root_frame) && a.ahbars == b.ahbars &&
           a.viewFrames == b.viewFrames;
  }
};

// The service id under which the component's factory is registered: FNV-1a 32 over the type
// GUID's 16 bytes.
std::uint32_t frame_component_service_id() noexcept;

// A new default component (registers the type on first use).
vorn::nsm::details::com_ptr<vorn::nsm::details::IComponent> make_frame_component();

// Registers the component type, so that settings read afterwards keep their docking layouts.
void register_frame_component_type();

// The record held by a component made by make_frame_component, or null for another type.
frame_component* frame_component_of(vorn::nsm::details::IComponent* component) noexcept;

// Bounds a loaded layout must keep before the host applies it: records nested (a chain counts
// as one level; the settings readers stop at 128 levels of their own), frames and splits in all,
// clients.
inline constexpr int max_layout_depth = 128;
inline constexpr std::size_t max_layout_frames = 4096;
inline constexpr std::size_t max_layout_clients = 100000;

// Checks a layout read from outside: a split root with two children, states 0-2, sides 0-3,
// active indexes of -1 or more, finite rectangles and separators, depth within
// max_layout_depth, at most max_layout_frames frames, unique frame keys, at most four bars, bars
// naming known frames and no frame on two bars. Returns the reason of the first fault, or
// nothing when the layout is sound.
std::optional<std::string> validate_layout(const frame_component& layout);

}  // namespace vorn::docframe::impl
