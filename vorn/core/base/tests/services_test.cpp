/*
 * Checks the service registry: how a GUID becomes a service id, and how callables registered under
 * an id are walked by query_service. Callables record their names in a shared list, so the tests
 * compare the order and number of calls. A callable returning true lets the walk go on, and false
 * ends it. Several tests change the registry from inside a running callable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/scoped_registration.hpp"
#include "vorn/core/base/services/services_impl.hpp"

using vorn::com::details::value_on_stack;
using vorn::services::IServices;
using vorn::services::service_id_of;
using vorn::services::ServicesImpl;

namespace {

// Textbook FNV-1a, which the system's hash deliberately differs from for bytes >= 0x80.
std::uint32_t textbook_fnv1a(const GUID& g) {
  std::uint32_t h = 0x811C9DC5u;
  // The byte is unsigned, so the xor touches just the low eight bits; the multiplication wraps
  // modulo 2^32, as the hash requires.
  for (auto b : guid_bytes(g)) h = (h ^ b) * 16777619u;
  return h;
}

// GoogleTest builds a new fixture for each test, so ids can be reused between tests without
// meeting old registrations.
struct registry_fixture : ::testing::Test {
  value_on_stack<ServicesImpl> services;
  std::vector<std::string> calls;

  // Registers a callable that records `name` and returns `go_on`.
  std::shared_ptr<IServices::handle> add(std::uint32_t id, std::string name, bool go_on,
                                         bool want_handle = true) {
    // The result is null when want_handle is false. The lambda keeps this, so it must not run
    // after the fixture is gone.
    return services.register_service(
        id,
        [this, name, go_on](void*, void* out) {
          calls.push_back(name);
          if (out) *static_cast<std::string*>(out) = name;
          return go_on;
        },
        want_handle);
  }
};

}  // namespace

TEST(ServiceId, SignExtendsEachByteBeforeTheXor) {
  // With sign extension the byte 0xFF enters the xor as 0xFFFFFFFF, not 0x000000FF, which changes
  // the upper bits too and gives a different id.
  GUID all_ff;
  all_ff.Data1 = 0xFFFFFFFF;
  all_ff.Data2 = all_ff.Data3 = 0xFFFF;
  all_ff.Data4.fill(0xFF);
  EXPECT_EQ(service_id_of(all_ff), 0xA1A36DF5u);
  EXPECT_EQ(textbook_fnv1a(all_ff), 0x360779F5u);

  // Bytes below 0x80 hash like textbook FNV-1a; the bytes are taken in memory order.
  constexpr GUID low = make_guid("{01234567-0123-4567-0123-456701234567}");
  EXPECT_EQ(service_id_of(low), textbook_fnv1a(low));
  constexpr GUID mixed = make_guid("{C6B1DFAB-8F84-4EF0-8DDE-945320FB7260}");
  // Has bytes such as 0xC6 and 0x8F, whose top bit is set, so the two hashes part.
  EXPECT_NE(service_id_of(mixed), textbook_fnv1a(mixed));
  static_assert(service_id_of(GUID_NULL) != 0);
}

TEST_F(registry_fixture, WalkStopsAtTheFirstAnswerInRegistrationOrder) {
  struct row {
    std::vector<bool> go_on;
    std::vector<std::string> want_calls;
  } rows[] = {
      {{}, {}},
      {{true, true, true}, {"0", "1", "2"}},
      {{true, false, true}, {"0", "1"}},
      {{false, true}, {"0"}},
  };
  std::uint32_t id = 100;
  for (const auto& r : rows) {
    // A new id for each row keeps the registrations of earlier rows out of the walk.
    ++id;
    for (std::size_t i = 0; i < r.go_on.size(); ++i) add(id, std::to_string(i), r.go_on[i], false);
    calls.clear();
    std::string out = "untouched";
    services.query_service(id, nullptr, &out);
    EXPECT_EQ(calls, r.want_calls);
    // Every callable reached overwrites out, so it ends up with the name of the last one called.
    // For {true, false, true} that is "1", and the third is not reached.
    EXPECT_EQ(out, r.want_calls.empty() ? "untouched" : r.want_calls.back());
  }
}

TEST_F(registry_fixture, HandlesUnregisterOnceAndEmptyHandlesDoNothing) {
  // Without a handle "a" cannot be unregistered singly, but it is registered all the same and
  // shows up in the calls below.
  EXPECT_EQ(add(1, "a", true, false), nullptr);
  auto b = add(1, "b", true);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(static_cast<ServicesImpl::ServiceHandle*>(b.get())->id(), 1u);
  auto c = add(1, "c", true);
  // Keeps the handle object alive after unregister_service has reset b, so a second removal can be
  // tried.
  auto copy_of_b = b;

  std::shared_ptr<IServices::handle> empty;
  services.unregister_service(empty);
  services.unregister_service(b);
  EXPECT_EQ(b, nullptr);
  services.unregister_service(copy_of_b);  // already removed: nothing happens
  services.query_service(1, nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));

  services.clear();
  services.unregister_service(c);  // its registration went with clear
  calls.clear();
  services.query_service(1, nullptr, nullptr);
  EXPECT_TRUE(calls.empty());
  add(1, "after clear", true);
  services.query_service(1, nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"after clear"}));
}

TEST_F(registry_fixture, CallablesMayAskRegisterAndUnregisterFromInsideACall) {
  // Captured by reference, since the handle is assigned only after the callable has been made.
  std::shared_ptr<IServices::handle> self;
  int depth = 0;
  self = services.register_service(
      7,
      [&](void*, void*) {
        // Nests until depth is 3. The innermost call removes the registration and nulls self, so
        // the two outer calls then unregister an empty handle, which does nothing. Each of the
        // three walks goes on to "after self", hence the count of 3.
        if (++depth < 3) services.query_service(7, nullptr, nullptr);  // same id, nested
        services.query_service(8, nullptr, nullptr);                   // another id
        add(9, "registered inside", true, false);
        services.unregister_service(self);  // removes the running registration itself
        return true;
      },
      true);
  add(8, "eight", true, false);
  add(7, "after self", true, false);
  services.query_service(7, nullptr, nullptr);
  EXPECT_EQ(depth, 3);
  EXPECT_EQ(self, nullptr);
  // The outer walk still reaches the registration made after the removed one.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "after self"), 3);
  calls.clear();
  services.query_service(7, nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"after self"}));
  services.self_check();
}

TEST_F(registry_fixture, RegistrationAppendedByTheLastCallableWaitsForTheNextQuery) {
  bool appended = false;
  services.register_service(
      30,
      [&](void*, void*) {
        calls.push_back("first");
        // The flag limits this to one addition; without it, the second query would register yet
        // another callable.
        if (!appended) add(30, "appended", true, false);
        appended = true;
        return true;
      },
      false);
  services.query_service(30, nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  calls.clear();
  services.query_service(30, nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "appended"}));
  services.self_check();
}

TEST_F(registry_fixture, RegistryAnswersOnlyItsInterfaces) {
  void* out = nullptr;
  // The successful queries need no Release, because the registry lives on the stack and does not
  // count references.
  EXPECT_EQ(services.QueryInterface(IServices::iid, &out), S_OK);
  EXPECT_EQ(out, static_cast<IServices*>(&services));
  EXPECT_EQ(services.QueryInterface(IUnknown::iid, &out), S_OK);
  EXPECT_EQ(services.QueryInterface(make_guid("{0000000C-0000-0000-C000-000000000046}"), &out),
            E_NOINTERFACE);
  EXPECT_EQ(services.AddRef(), 2u);
  EXPECT_EQ(services.Release(), 2u);
}

TEST_F(registry_fixture, ScopedRegistrationLastsAsLongAsItsOwner) {
  {
    vorn::services::scoped_registration outer(services, 3, [this](void*, void*) {
      calls.push_back("scoped");
      return true;
    });
    // The move hands over the registration, so the callable runs once in the query below. When the
    // block ends, the moved-to object removes it.
    vorn::services::scoped_registration moved = std::move(outer);
    services.query_service(3, nullptr, nullptr);
  }
  services.query_service(3, nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"scoped"}));
}
