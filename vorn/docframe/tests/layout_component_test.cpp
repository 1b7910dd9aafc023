/*
 * Exercises the stored form of a docking layout: written to JSON and the registry and read back,
 * cloned and assigned as a component, and checked by the validator. A layout here is a tree in
 * which a node is either a split (variant index 0) or a leaf (index 1), together with lists of
 * clients and bars. Small builders put such trees together, and sample_layout() is the valid
 * layout that the round-trip, clone and validation tests start from. The JSON helpers call the
 * component's own write and read, so both directions run through the same code as a real save or
 * load.
 */
#include "vorn/docframe/layout_component.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/base/utf.hpp"
#include "platform/registry/tests/registry_fixture.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/settings/nsm/registry.hpp"

namespace {

using namespace vorn::docframe::impl;
using namespace vorn::nsm::details;

// Writes through a writer context whose JSON store is built on `out`, so the text is picked up
// from that string afterwards. A component with nothing to say gives an empty string, not "{}".
std::string to_json(const frame_component& c) {
  std::string out;
  writer_context ctx(std::make_shared<json::json>(out));
  c.write(ctx, {}, 0x80);
  return out;
}

// Reads into `c` as it stands instead of a fresh component, so a test can load over existing
// content. The reader has to be moved to the top member with next_member(true) before read(). With
// the default flags of 0 a load does not carry load_replace.
void from_json(std::string_view text, frame_component& c, std::uint32_t flags = 0) {
  reader_context ctx(std::make_shared<json::json>(text), flags);
  ctx->next_member(true);
  c.read(ctx);
}

// Loads into a throwaway component and gives the exception's text as UTF-8, or "no error", so that
// a row that wrongly succeeds shows up as a readable mismatch.
std::string json_error(std::string_view text) {
  frame_component c;
  try {
    from_json(text, c);
  } catch (const load_exception& e) {
    return tess::utf16_to_utf8(e.message());
  }
  return "no error";
}

// The first in_place fills the optional and the index picks the variant's alternative: 1 makes the
// node a leaf, 0 a split.
frame_dto leaf_record(std::uint64_t key, std::u16string name, std::int32_t state = 0,
                      std::uint32_t type = 2) {
  auto l = std::make_unique<leaf_frame_dto>();
  l->key = key;
  l->name = std::move(name);
  l->state = state;
  l->type = type;
  return frame_dto(std::in_place, std::in_place_index<1>, std::move(l));
}

// The children are taken by value and moved in, because a node owns its subtree through unique_ptr
// and cannot simply be copied.
frame_dto split_record(frame_dto left, frame_dto right, float separator = 0.5f, bool horizontal = true) {
  auto s = std::make_unique<split_frame_dto>();
  s->separator = separator;
  s->horizontal = horizontal;
  s->left = std::move(left);
  s->right = std::move(right);
  return frame_dto(std::in_place, std::in_place_index<0>, std::move(s));
}

// Builds a root split with leaf 1 on the left and, on the right, a second split holding leaves 2
// and 0xF000000000000001. The last leaf has state 1 and its key is listed on bar 2. One client has
// a rectangle and the other none, and viewFrames is 2, so the round trips carry values that differ
// from the defaults.
frame_component sample_layout() {
  frame_component c;
  c.root_frame = split_record(leaf_record(1, u"default"),
                              split_record(leaf_record(2, u"main", 0, 3),
                                           leaf_record(0xF000000000000001ull, u"#7", 1), 0.25f, false));
  std::get<1>(*std::get<0>(*c.root_frame)->left)->active_client = 0;
  c.clients.push_back({3, u"devices", 1, layout_rect{1, 2, 300, 400}, true});
  c.clients.push_back({4, u"session", 2, std::nullopt, false});
  c.ahbars.resize(4);
  c.ahbars[2].frames = {0xF000000000000001ull};
  c.ahbars[2].index = 250;
  c.viewFrames = 2;
  return c;
}

TEST(LayoutComponent, DefaultsAreLeftOutOfJson) {
  EXPECT_EQ(to_json(frame_component{}), "");  // an object left empty is dropped
  frame_component c;
  c.viewFrames = 0;
  EXPECT_EQ(to_json(c), R"({"viewFrames":0})");
  // 1 is the default, so unlike the 0 above it must not appear in the expected text.
  c.viewFrames = 1;
  // A zero separator, a false `horizontal` and the empty right child are dropped too, but a leaf
  // writes its key and autohide_mode even when they are zero. The 1 in "left:1" is the variant
  // index of the leaf.
  c.root_frame = split_record(leaf_record(0, u"", 0, 0), std::nullopt, 0.0f, false);
  std::get<0>(*c.root_frame)->right.reset();
  EXPECT_EQ(to_json(c), R"({"root_frame":{"left:1":{"key":"0x0","autohide_mode":"0x0"}}})");
}

TEST(LayoutComponent, JsonRoundTripKeepsEveryMemberAndTopBitKeys) {
  const frame_component original = sample_layout();
  const std::string text = to_json(original);
  // Keys are stored as hex text, which keeps all 64 bits; a JSON number read as a double would
  // round this one and lose its lowest bit.
  EXPECT_NE(text.find(R"("key":"0xf000000000000001")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("right:1")"), std::string::npos) << text;
  frame_component back;
  from_json(text, back);
  EXPECT_TRUE(back == original) << text;
  // Writing the loaded copy again must give the same bytes, which also catches a change in member
  // order or formatting that the comparison of values would not show.
  EXPECT_EQ(to_json(back), text);
}

struct LayoutRegistry : registry_test {};

TEST_F(LayoutRegistry, RoundTripKeepsEveryMember) {
  const frame_component original = sample_layout();
  {
    // The block ends the writer context before the same key is opened for reading, so the reader
    // meets a finished write.
    writer_context ctx(registry::make_registry_collection(
        {HKEY_CURRENT_USER, u"Software\\Test\\Layout", nullptr, nullptr, false},
        registry::option_full_write));
    original.write(ctx, {}, 0x80);
  }
  frame_component back;
  reader_context ctx(registry::make_registry_collection(
                         {HKEY_CURRENT_USER, u"Software\\Test\\Layout", nullptr, nullptr, false}, 0),
                     0);
  ctx->next_member(true);
  back.read(ctx);
  EXPECT_TRUE(back == original);
}

TEST(LayoutComponent, MembersInAnyOrderAndRepeatsReadTheLaterValue) {
  frame_component c;
  from_json(
      R"({"viewFrames":3,"clients":[{"title":"a","key":"0x1"}],"viewFrames":4,"clients":[{"title":"b"}]})",
      c);
  EXPECT_EQ(c.viewFrames, 4);
  // The second array replaces the first instead of being appended to it: one client, named "b".
  ASSERT_EQ(c.clients.size(), 1u);
  EXPECT_EQ(c.clients[0].name, u"b");
  // "left" without a variant number is a split; with one it is a leaf.
  from_json(R"({"root_frame":{"left":{"horizontal":true},"right:2":{"name":"x"}}})", c);
  // "root_frame" carries no number either, so it reads as a split, which get<0> relies on.
  const auto& root = std::get<0>(*c.root_frame);
  EXPECT_EQ(root->left->index(), 0u);
  EXPECT_EQ(root->right->index(), 1u);
}

// Each row gives one member a JSON value of another kind, and the message must name the kind that
// member wanted. In the last row the wrong value sits in an array inside an array.
TEST(LayoutComponent, WrongValueKindsNameTheExpectedKind) {
  struct row {
    const char* text;
    const char* error;
  } table[] = {
      {R"({"clients":[{"visible":1}]})", "Boolean expected"},
      {R"({"clients":{}})", "Array expected"},
      {R"({"clients":[{"title":5}]})", "String expected"},
      {R"({"viewFrames":"seven"})", "Number expected"},
      {R"({"ahbars":[{"frames":[true]}]})", "Number expected"},
  };
  for (const row& r : table) EXPECT_EQ(json_error(r.text), r.error) << r.text;
}

// Without load_replace a null leaves the root that is already there; with the flag it clears it.
// Both loads go into the same component, so the first must not have removed the root.
TEST(LayoutComponent, NullRootFollowsTheReplaceFlag) {
  frame_component c = sample_layout();
  from_json(R"({"root_frame":null})", c);
  EXPECT_TRUE(c.root_frame.has_value());
  from_json(R"({"root_frame":null})", c, load_replace);
  EXPECT_FALSE(c.root_frame.has_value());
}

// viewFrames is kept apart from the layout proper: clone() starts it at 1 although the source
// holds 7, and assign() leaves the target's own 3 while the clients are replaced.
TEST(LayoutComponent, CloneStartsAtOneViewFrameAndAssignKeepsItsOwn) {
  auto a = make_frame_component();
  *frame_component_of(a.get()) = sample_layout();
  frame_component_of(a.get())->viewFrames = 7;
  auto clone = a->clone();
  EXPECT_EQ(frame_component_of(clone.get())->viewFrames, 1);
  // The trees hang on unique_ptrs, so two equal layouts have different pointers; frames_equal()
  // compares what they point to.
  EXPECT_TRUE(
      frames_equal(frame_component_of(clone.get())->root_frame, frame_component_of(a.get())->root_frame));
  auto b = make_frame_component();
  frame_component_of(b.get())->viewFrames = 3;
  b->assign(clone->data());
  EXPECT_EQ(frame_component_of(b.get())->viewFrames, 3);
  EXPECT_EQ(frame_component_of(b.get())->clients, frame_component_of(a.get())->clients);
  b->reset();
  // Unlike assign(), reset() also takes viewFrames back to its default.
  EXPECT_TRUE(*frame_component_of(b.get()) == frame_component{});
  EXPECT_EQ(b->get_id(), frame_component::type_id);
  EXPECT_TRUE(create_component(frame_component::type_id));
}

// Every row spoils a fresh sample in one way, and the validator must answer with something other
// than nullopt. Which complaint it gives is not compared, so a new row should break a single rule,
// or it may pass for the wrong reason.
TEST(LayoutComponent, ValidationRejectsHostileLayouts) {
  using mutate = void (*)(frame_component&);
  struct row {
    const char* what;
    mutate change;
  } table[] = {
      {"no root", [](frame_component& c) { c.root_frame.reset(); }},
      {"leaf root", [](frame_component& c) { c.root_frame = leaf_record(9, u"x"); }},
      {"root with one child", [](frame_component& c) { std::get<0>(*c.root_frame)->right.reset(); }},
      {"state 3", [](frame_component& c) { std::get<1>(*std::get<0>(*c.root_frame)->left)->state = 3; }},
      {"side 4",
       [](frame_component& c) { std::get<1>(*std::get<0>(*c.root_frame)->left)->autohide_mode = 4; }},
      {"active -2",
       [](frame_component& c) { std::get<1>(*std::get<0>(*c.root_frame)->left)->active_client = -2; }},
      {"nan separator", [](frame_component& c) { std::get<0>(*c.root_frame)->separator = std::nanf(""); }},
      {"infinite rect",
       [](frame_component& c) {
         std::get<1>(*std::get<0>(*c.root_frame)->left)->last_floating_position.right = INFINITY;
       }},
      {"duplicate frame key",
       [](frame_component& c) { std::get<1>(*std::get<0>(*c.root_frame)->left)->key = 2; }},
      {"frame on two bars", [](frame_component& c) { c.ahbars[0].frames = {0xF000000000000001ull}; }},
      {"five bars", [](frame_component& c) { c.ahbars.resize(5); }},
      {"duplicate client key", [](frame_component& c) { c.clients[1].key = 3; }},
      {"empty inner split",
       [](frame_component& c) {
         // The optional is filled and the variant says split, yet the pointer inside is null, so
         // looking at has_value() alone would not find this.
         std::get<0>(*std::get<0>(*c.root_frame)->right)->left =
             frame_dto(std::in_place, std::in_place_index<0>, nullptr);
       }},
      {"too deep",
       [](frame_component& c) {
         // The keys 100 and 200 + i do not repeat, so a duplicate key cannot be the reason for the
         // rejection.
         frame_dto deep = leaf_record(100, u"d");
         for (int i = 0; i < max_layout_depth + 2; ++i)
           deep = split_record(std::move(deep), leaf_record(200 + i, u""));
         std::get<0>(*c.root_frame)->left = std::move(deep);
       }},
      {"too many frames in a chain",
       [](frame_component& c) {
         auto& chain = std::get<0>(*c.root_frame)->chain;
         // A link stands for one split plus its sibling leaf. With a limit of 10 this would add 6
         // links, which are 12 nodes, more than the limit allows.
         for (std::uint64_t i = 0; i < max_layout_frames / 2 + 1; ++i)
           chain.push_back({0.5f, true, false, leaf_record(1000 + i, u"")});
       }},
      {"nan separator in a chain",
       [](frame_component& c) {
         std::get<0>(*c.root_frame)->chain.push_back({std::nanf(""), true, false, leaf_record(1000, u"")});
       }},
      {"root chain without its first child",
       [](frame_component& c) {
         std::get<0>(*c.root_frame)->chain.push_back({0.5f, true, false, std::nullopt});
       }},
  };
  // The control: the unchanged sample passes, so a rejection below comes from the row's change.
  EXPECT_EQ(validate_layout(sample_layout()), std::nullopt);
  for (const row& r : table) {
    frame_component c = sample_layout();
    r.change(c);
    EXPECT_NE(validate_layout(c), std::nullopt) << r.what;
  }
}

}  // namespace
