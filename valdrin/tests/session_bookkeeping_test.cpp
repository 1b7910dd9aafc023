/*
 * Checks how sessions and scripts get their numbers and telemetry hits, and how a running session
 * is tied to its port's node in the device tree. Starting a session through bookkeeping attaches
 * an object that carries its number, and the callback receives the start and stop hits. The free
 * functions find the node by port name, put the session on it as a property and take it off again.
 * A stop may reach the tree before its start, so that a session has ended must be known without
 * looking at the node.
 */
#include "valdrin/sessions/session_bookkeeping.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "valdrin/tests/session_stand_ins.hpp"
#include "valdrin/tests/stand_ins.hpp"
#include "vorn/core/base/com/creator.hpp"

namespace {

using valdrin::sessions::bookkeeping;
using valdrin_test::stand_in_session;
using vorn::com::details::com_ptr;
using hit = std::tuple<std::string, std::int64_t, std::int64_t>;

// The escape ends at the S, which is no hex digit; a name starting with A to F right after it
// would be read as part of the number.
constexpr std::u16string_view serial_category = u"My Computer\xFFFFSerial";

// lock and hits are declared before books because its callback uses both, so they must be built
// earlier and destroyed later. The lock matters in the test that starts sessions from several
// threads.
struct SessionBookkeeping : ::testing::Test {
  std::mutex lock;
  std::vector<hit> hits;
  bookkeeping books{[this](std::string_view category, std::int64_t l1, std::int64_t l2) {
    const std::lock_guard guard(lock);
    hits.emplace_back(std::string(category), l1, l2);
  }};
  static std::int32_t number_of(stand_in_session& session) {
    vorn::com::details::com_ptr<vuvurizo::ISessionData> data;
    session.QueryInterface(vuvurizo::ISessionData::iid, data.put_void());
    return data ? data->number() : -1;
  }
};

TEST_F(SessionBookkeeping, SessionsAndScriptsAreNumberedApartAndReported) {
  auto* first = new stand_in_session(u"COM3");
  auto* script = new stand_in_session(u"");
  auto* second = new stand_in_session(u"COM4");
  books.session_started(*first);
  // The first argument comes back as the second value of the scriptstart hit. The script takes
  // number 0 although a session already has it, and the next session still gets 1, so the two
  // counters are separate.
  books.script_started(0x5A, static_cast<IAggregator*>(script));
  books.session_started(*second);
  EXPECT_EQ(number_of(*first), 0);
  EXPECT_EQ(number_of(*script), 0);
  EXPECT_EQ(number_of(*second), 1);
  books.session_stopped(*second);
  // The script's end is reported when the script lets its object go.
  script->drop_attached();
  EXPECT_EQ(hits, (std::vector<hit>{{"sesstart", 0, 0},
                                    {"scriptstart", 0, 0x5A},
                                    {"sesstart", 1, 0},
                                    {"sesstop", 1, 0},
                                    {"scriptstop", 0, 0}}));
  for (auto* s : {first, script, second}) s->Release();
}

TEST_F(SessionBookkeeping, ASessionNeverNumberedHereStopsWithoutAReport) {
  auto* session = new stand_in_session(u"COM3");
  // Without a start there is no number to report, so the stop must pass silently and not invent
  // one.
  books.session_stopped(*session);
  EXPECT_TRUE(hits.empty());
  session->Release();
}

TEST_F(SessionBookkeeping, NumbersDrawnOnManyThreadsAreEachUsedOnce) {
  constexpr int threads = 4, per_thread = 200;
  std::vector<stand_in_session*> sessions;
  for (int i = 0; i < threads * per_thread; ++i) sessions.push_back(new stand_in_session(u"COM1"));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      // Thread t takes indices t * 200 to t * 200 + 199, so thread 2 starts sessions 400 to 599
      // and no session is started twice.
      for (int i = 0; i < per_thread; ++i) books.session_started(*sessions[std::size_t(t * per_thread + i)]);
    });
  for (auto& w : workers) w.join();
  std::set<std::int32_t> numbers;
  for (auto* s : sessions) {
    numbers.insert(number_of(*s));
    s->Release();
  }
  EXPECT_EQ(numbers.size(), std::size_t(threads * per_thread));
  // Numbering starts at 0, so 800 sessions must end at 799; a skipped number would push the
  // highest one up.
  EXPECT_EQ(*numbers.rbegin(), threads * per_thread - 1);
}

// Builds a tree in which the serial category exists before any port is added, since the lookup by
// number depends on it. category comes after tree because its initialiser calls into the tree.
struct PortNodes : ::testing::Test {
  vorn::com::details::com_ptr<valdrin_test::stand_in_tree> tree{
      vorn::com::details::make_value<valdrin_test::stand_in_tree>()};
  std::shared_ptr<tree::device_tree_node> category = tree->get_or_create(serial_category, true).first;
  std::shared_ptr<tree::device_tree_node> port(std::u16string name, std::int32_t number) {
    auto node = tree->get_or_create(name, true).first;
    node->set_property(properties::ids::port_number, std::make_shared<properties::PortNumber>(number));
    return node;
  }
};

TEST_F(PortNodes, APortIsFoundByItsNameOrByTheNumberOfAComName) {
  // The node name holds no COM name, so COM7 can reach this node only through its port number
  // property.
  auto usb = port(u"USB Serial (ttyUSB0)", 7);
  auto named = port(u"COM9", 12);
  EXPECT_EQ(valdrin::sessions::find_port_node(*tree, u"COM9"), named);  // the name first
  EXPECT_EQ(valdrin::sessions::find_port_node(*tree, u"COM7"), usb);
  EXPECT_EQ(valdrin::sessions::find_port_node(*tree, u"com7"), usb);
  // No node is called COM12, so the 12 after the prefix is compared with the port numbers and
  // finds the node named COM9.
  EXPECT_EQ(valdrin::sessions::find_port_node(*tree, u"COM12"), named);
  // Other spellings and other numbers find nothing, without an error.
  for (std::u16string_view name : {u"Com7", u"cOM7", u"COM8", u"LPT7", u"CO", u""})
    EXPECT_EQ(valdrin::sessions::find_port_node(*tree, name), nullptr)
        << std::string(name.begin(), name.end());
  // Once the name starts with COM, the rest must be a number: nothing or a letter there is an
  // invalid argument, and 99999999999 does not fit in 32 bits. Callers have to be ready for these
  // exceptions.
  EXPECT_THROW(valdrin::sessions::find_port_node(*tree, u"COM"), std::invalid_argument);
  EXPECT_THROW(valdrin::sessions::find_port_node(*tree, u"COMx1"), std::invalid_argument);
  EXPECT_THROW(valdrin::sessions::find_port_node(*tree, u"COM99999999999"), std::out_of_range);
}

TEST_F(PortNodes, WithoutTheSerialCategoryOnlyNamesFindNodes) {
  auto other = vorn::com::details::com_ptr<valdrin_test::stand_in_tree>(
      vorn::com::details::make_value<valdrin_test::stand_in_tree>());
  auto node = other->get_or_create(u"ttyS0", true).first;
  node->set_property(properties::ids::port_number, std::make_shared<properties::PortNumber>(1));
  // The node does have port number 1, but numbers are looked up only below the serial category,
  // which this tree never got.
  EXPECT_EQ(valdrin::sessions::find_port_node(*other, u"COM1"), nullptr);
  EXPECT_EQ(valdrin::sessions::find_port_node(*other, u"ttyS0"), node);
}

TEST_F(PortNodes, TheMarkHoldsTheSessionAndOnlyItsOwnSessionRemovesIt) {
  auto node = port(u"ttyUSB0", 3);
  auto* session = new stand_in_session(u"COM3");
  ASSERT_TRUE(valdrin::sessions::mark_session_node(*tree, *session));
  // One reference is the creator's and the other belongs to the property on the node.
  EXPECT_EQ(session->refs, 2);  // the mark keeps the session alive
  EXPECT_EQ(valdrin::sessions::session_of_node(*node).get(), session);
  // Another session's stop leaves the mark alone.
  auto* other = new stand_in_session(u"COM3");
  // The result tells that the port has a node, not that a mark was removed: other is also on COM3,
  // yet the mark of session stays.
  EXPECT_TRUE(valdrin::sessions::unmark_session_node(*tree, *other));
  EXPECT_NE(node->find_property(properties::ids::session_running), nullptr);
  EXPECT_TRUE(valdrin::sessions::unmark_session_node(*tree, *session));
  EXPECT_EQ(node->find_property(properties::ids::session_running), nullptr);
  EXPECT_EQ(session->refs, 1);
  // Asking for the session of an unmarked node throws instead of giving null, so callers must
  // check for the property or catch the error.
  EXPECT_THROW(valdrin::sessions::session_of_node(*node), properties::no_property_error);
  session->Release();
  other->Release();
}

TEST_F(PortNodes, AStopThatArrivesBeforeItsStartLeavesNoMark) {
  auto node = port(u"ttyUSB0", 3);
  auto* session = new stand_in_session(u"COM3");
  // Without a reporting callback the bookkeeping still has to record the start and the stop, which
  // the refused mark below relies on.
  bookkeeping books{nullptr};
  books.session_started(*session);
  books.session_stopped(*session);  // reported on another thread before the start reached the UI
  valdrin::sessions::unmark_session_node(*tree, *session);  // the stop's work reaches the UI first
  // The session is already known as stopped, so the late start is refused. A mark set now would
  // stay, because the stop's work has already run.
  EXPECT_FALSE(valdrin::sessions::mark_session_node(*tree, *session));
  EXPECT_EQ(node->find_property(properties::ids::session_running), nullptr);
  session->Release();
}

TEST_F(PortNodes, ASessionOnAPortWithoutANodeIsNotMarked) {
  auto* session = new stand_in_session(u"COM5");
  // COM5 matches neither a name nor a number in the tree. Both calls answer false instead of
  // throwing, so a session on an unlisted port is an ordinary case.
  EXPECT_FALSE(valdrin::sessions::mark_session_node(*tree, *session));
  EXPECT_FALSE(valdrin::sessions::unmark_session_node(*tree, *session));
  session->Release();
}

}  // namespace
