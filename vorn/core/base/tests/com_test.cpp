/*
 * Exercises the COM object model by building small classes from made-up interfaces and finishing
 * them in four ways: make_value, a bare new value<>, value_on_stack and create_instance. Queries
 * then show which interfaces an object answers, and the reference counts and g_live show when it
 * is destroyed. g_live is shared by several tests that compare it with absolute numbers, so a
 * reference leaked in one test makes a later one fail.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "quarn/error.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/interface_vector.hpp"
#include "vorn/core/base/com/value.hpp"

using namespace vorn::com::details;

namespace {

struct IAlpha : extends<IUnknown> {
  static constexpr IID iid = make_guid("{11111111-0000-0000-0000-000000000001}");
  virtual int alpha() = 0;
};
struct IBeta : extends<IAlpha> {
  static constexpr IID iid = make_guid("{11111111-0000-0000-0000-000000000002}");
  virtual int beta() = 0;
};
// A plain C++ base, answered only when named with also<>.
struct IPlainBase : IUnknown {
  static constexpr IID iid = make_guid("{11111111-0000-0000-0000-000000000003}");
  virtual int plain() = 0;
};
// Inherits by ordinary C++ inheritance, not through extends<>, so a class listing this interface
// does not answer IPlainBase unless it names that too.
struct IDerivedFromPlain : IPlainBase {
  static constexpr IID iid = make_guid("{11111111-0000-0000-0000-000000000004}");
};
// Implemented by no class here; it serves as the id that queries must refuse.
struct IUnlisted : extends<IUnknown> {
  static constexpr IID iid = make_guid("{11111111-0000-0000-0000-000000000005}");
};
struct IGamma : extends<IUnknown> {
  static constexpr IID iid = make_guid("{11111111-0000-0000-0000-000000000006}");
  virtual int gamma() = 0;
};

// Raised and lowered by the constructors and destructors of two_interfaces and plain_alpha. Each
// test has to bring it back to 0.
int g_live = 0;

// Has two separate interface branches, so a cast to IUnknown must go through one of them. IBeta is
// listed first and supplies the primary IUnknown.
class two_interfaces : public object<two_interfaces, IBeta, IDerivedFromPlain> {
 public:
  two_interfaces() { ++g_live; }
  ~two_interfaces() override { --g_live; }
  int alpha() override { return 1; }
  int beta() override { return 2; }
  int plain() override { return 3; }
};

class with_also : public object<with_also, IDerivedFromPlain, also<IPlainBase>> {
 public:
  int plain() override { return 4; }
};

// Implements IGamma without knowing the final class: self() yields the D object, whose gamma_value
// is read. Any D used here must therefore have such a member.
template <class D>
struct gamma_part : intermediate<D, IGamma> {
  int gamma() override { return this->self().gamma_value; }
};
class assembled : public object<assembled, IAlpha, gamma_part<assembled>> {
 public:
  int alpha() override { return 0; }
  int gamma_value = 42;
};

}  // namespace

TEST(ObjectModel, QueryAnswersListedAndExtendedInterfacesOnly) {
  auto obj = make_value<two_interfaces>();
  IUnknown* unknown = nullptr;
  ASSERT_EQ(obj->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&unknown)), S_OK);
  // IUnknown from any interface is the primary one.
  IUnknown* via_second = nullptr;
  // Asks through the second branch. COM identity requires the same IUnknown pointer whichever
  // interface is asked, since callers compare those pointers to tell objects apart.
  static_cast<IDerivedFromPlain*>(obj.get())->QueryInterface(IUnknown::iid,
                                                             reinterpret_cast<void**>(&via_second));
  EXPECT_EQ(unknown, via_second);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(static_cast<IBeta*>(obj.get())));

  com_ptr<IAlpha> alpha = obj.query<IAlpha>();  // extended base of IBeta
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->alpha(), 1);
  EXPECT_EQ(static_cast<void*>(alpha.get()), static_cast<void*>(static_cast<IBeta*>(obj.get())));
  EXPECT_TRUE(obj.query<IDerivedFromPlain>());

  // Starts as a non-null value so that the null check below proves the failed query wrote to it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(obj->QueryInterface(IPlainBase::iid, &out), E_NOINTERFACE);  // plain base, not named
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(obj->QueryInterface(IUnlisted::iid, &out), E_NOINTERFACE);
  // A null result pointer is reported as E_POINTER even though this interface would be refused
  // anyway.
  EXPECT_EQ(obj->QueryInterface(IUnlisted::iid, nullptr), E_POINTER);
  // Both raw queries added a reference that no com_ptr owns. Without these calls the object would
  // outlive obj and g_live would stay raised.
  unknown->Release();
  via_second->Release();
}

TEST(ObjectModel, AlsoAnswersBaseThroughDerivedSubobject) {
  auto obj = make_value<with_also>();
  com_ptr<IPlainBase> base = obj.query<IPlainBase>();
  ASSERT_TRUE(base);
  EXPECT_EQ(base->plain(), 4);
  EXPECT_EQ(static_cast<void*>(base.get()), static_cast<void*>(static_cast<IDerivedFromPlain*>(obj.get())));
}

TEST(ObjectModel, IntermediatePartAnswersItsInterface) {
  auto obj = make_value<assembled>();
  auto gamma = obj.query<IGamma>();
  ASSERT_TRUE(gamma);
  EXPECT_EQ(gamma->gamma(), 42);
}

TEST(ObjectModel, CountStartsAtZeroAndLastReleaseDeletes) {
  auto* raw = new value<two_interfaces>();
  EXPECT_EQ(raw->use_count(), 0u);
  EXPECT_EQ(raw->AddRef(), 1u);
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  EXPECT_EQ(g_live, 1);
  // This call deletes the object, so raw dangles from here on and only g_live may be read.
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(g_live, 0);
}

namespace {
// Takes and drops a reference to itself during its final construction step.
class self_referencing : public object<self_referencing, IAlpha> {
 public:
  // With a count still at 0, dropping the local com_ptr would delete the object in the middle of
  // its own construction. The temporary raise prevents that: 10, plus 1 for self, plus 1 for
  // AddRef gives 12.
  void final_construct() {
    com_ptr<IAlpha> self(this);
    seen_in_final_construct = AddRef();
    Release();
  }
  int alpha() override { return 0; }
  ULONG seen_in_final_construct = 0;
};
}  // namespace

TEST(ObjectModel, FinalConstructSurvivesItsOwnReference) {
  auto obj = make_value<self_referencing>();
  EXPECT_EQ(obj->seen_in_final_construct, 12u);  // raised by 10, the step's reference, this AddRef
  // The raise is gone again, leaving just the reference held by obj.
  EXPECT_EQ(obj->use_count(), 1u);
}

// AddRef and Release return a constant 2 here, and the third, unmatched Release changes nothing.
// The object's lifetime is its scope, which is why g_live is still 1 at the end.
TEST(ObjectModel, ValueOnStackCountsNothing) {
  value_on_stack<two_interfaces> obj;
  EXPECT_EQ(obj.AddRef(), 2u);
  EXPECT_EQ(obj.AddRef(), 2u);
  EXPECT_EQ(obj.Release(), 2u);
  EXPECT_EQ(obj.Release(), 2u);
  EXPECT_EQ(obj.Release(), 2u);
  {
    // Smart pointers may point at the stack object, because their releases never delete it.
    com_ptr<IAlpha> p = com_ptr<two_interfaces>(&obj).query<IAlpha>();
    EXPECT_EQ(p->alpha(), 1);
  }
  EXPECT_EQ(g_live, 1);
}

namespace {
struct throws_bad_alloc : object<throws_bad_alloc, IAlpha> {
  throws_bad_alloc() { throw std::bad_alloc(); }
  int alpha() override { return 0; }
};
struct throws_hresult : object<throws_hresult, IAlpha> {
  throws_hresult() { quarn::details::throw_hresult(E_ACCESSDENIED); }
  int alpha() override { return 0; }
};
struct throws_cancelled : object<throws_cancelled, IAlpha> {
  throws_cancelled() { throw quarn::details::operation_cancelled(); }
  int alpha() override { return 0; }
};
struct throws_other : object<throws_other, IAlpha> {
  throws_other() { throw std::runtime_error("x"); }
  int alpha() override { return 0; }
};
// Throws something not derived from std::exception, which a handler for that base alone would
// miss.
struct throws_int : object<throws_int, IAlpha> {
  throws_int() { throw 7; }
  int alpha() override { return 0; }
};
// Fails after the constructor has finished, so a complete object exists when the error arises.
struct final_construct_throws : object<final_construct_throws, IAlpha> {
  void final_construct() { quarn::details::throw_hresult(E_BOUNDS); }
  int alpha() override { return 0; }
};
struct plain_alpha : object<plain_alpha, IAlpha> {
  plain_alpha() { ++g_live; }
  ~plain_alpha() override { --g_live; }
  int alpha() override { return 5; }
};

// Runs create_instance and checks its result pointer: null on failure, replacing the preset 1, and
// non-null on success. The new reference is released at once, so a successful call leaves no
// object behind. The cast from void* relies on the returned interface beginning with IUnknown.
template <class T>
HRESULT create(IUnknown* outer, REFIID riid) {
  void* out = reinterpret_cast<void*>(1);
  HRESULT hr = create_instance<T>(outer, riid, &out);
  if (FAILED(hr)) {
    EXPECT_EQ(out, nullptr);
  } else {
    EXPECT_NE(out, nullptr);
    if (out != nullptr) static_cast<IUnknown*>(out)->Release();
  }
  return hr;
}
}  // namespace

TEST(ObjectModel, CreatorTurnsFailuresIntoHresults) {
  EXPECT_EQ(create<throws_bad_alloc>(nullptr, IAlpha::iid), E_OUTOFMEMORY);
  EXPECT_EQ(create<throws_hresult>(nullptr, IAlpha::iid), E_ACCESSDENIED);
  EXPECT_EQ(create<throws_cancelled>(nullptr, IAlpha::iid), quarn::details::cancelled_hresult);
  EXPECT_EQ(create<throws_other>(nullptr, IAlpha::iid), E_FAIL);
  EXPECT_EQ(create<throws_int>(nullptr, IAlpha::iid), E_FAIL);
  EXPECT_EQ(create<final_construct_throws>(nullptr, IAlpha::iid), E_BOUNDS);

  // Counts itself in g_live, so 1 in the checks below means that no created object is left over.
  value_on_stack<plain_alpha> outer;
  EXPECT_EQ(create<plain_alpha>(&outer, IAlpha::iid), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(g_live, 1);
  EXPECT_EQ(create<plain_alpha>(nullptr, IBeta::iid), E_NOINTERFACE);  // and the object is freed
  EXPECT_EQ(g_live, 1);
  EXPECT_EQ(create<plain_alpha>(nullptr, IAlpha::iid), S_OK);
  EXPECT_EQ(g_live, 1);
}

TEST(ObjectModel, InterfaceVectorReleasesElementsInOrder) {
  // Static because a local class cannot use its function's automatic variables; cleared first
  // since it outlives a run of the test.
  static std::vector<int> order;
  order.clear();
  struct tracked : object<tracked, IAlpha> {
    explicit tracked(int n) : n(n) {}
    ~tracked() override { order.push_back(n); }
    int alpha() override { return n; }
    int n;
  };
  {
    vorn::interface_vector<IAlpha> v;
    for (int i = 0; i < 3; ++i) v.push_back(make_value<tracked>(i));
  }
  // The standard leaves the order in which std::vector destroys its elements open, so front to
  // back is a promise of interface_vector itself.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}
