/*
 * Asks valdrin::get_class_object for objects by class and interface id and checks both halves of
 * its answer: the HRESULT and what is left in the out pointer. The calls go through a fake host,
 * which the module remembers, so the first test can also compare the stored host pointers
 * afterwards. The out pointer starts as a non-null dummy, so a failing call that forgets to clear
 * it is caught.
 */
#include <gtest/gtest.h>

#include "valdrin/class_table.hpp"
#include "valdrin/extension.hpp"
#include "valdrin/module.hpp"
#include "valdrin/telemetry/telemetry.hpp"
#include "valdrin/tests/fake_host.hpp"

namespace {

using valdrin_test::com_ptr;
using valdrin_test::fake_host;

class Entry : public ::testing::Test {
 protected:
  valdrin_test::mutex_folders folders_;
  com_ptr<fake_host> host_{vorn::com::details::make_value<fake_host>()};
};

TEST_F(Entry, CreatesItsClassesAndAnswersEveryOtherClassAsNotRegistered) {
  struct creation {
    CLSID clsid;
    IID iid;
    HRESULT result;
  };
  // Flipping the lowest bit of the last byte gives an id one bit away from a real one, so a
  // comparison that stops short of the end would show.
  CLSID near_miss = valdrin::extension_t::clsid;
  near_miss.Data4[7] ^= 1;
  const IID foreign = make_guid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  for (const auto& c : {creation{valdrin::extension_t::clsid, IID_IUnknown, S_OK},
                        creation{valdrin::extension_t::clsid, IExtensionModuleEx2::iid, S_OK},
                        creation{valdrin::extension_t::clsid, ICommandProviderEx::iid, S_OK},
                        creation{valdrin::extension_t::clsid, foreign, E_NOINTERFACE},
                        creation{valdrin::telemetry_processor_clsid, valdrin::ITelemetryProcessor::iid, S_OK},
                        creation{near_miss, IID_IUnknown, REGDB_E_CLASSNOTREG}}) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(valdrin::get_class_object(host_.get(), c.clsid, c.iid, nullptr, &object), c.result)
        << format_guid(c.clsid);
    if (c.result == S_OK) {
      ASSERT_NE(object, nullptr);
      auto* unknown = static_cast<IUnknown*>(object);
      EXPECT_EQ(unknown->AddRef(), 2u);  // the caller's reference is the only one
      // The first Release undoes the AddRef above, the second gives up the reference that came
      // from get_class_object.
      unknown->Release();
      unknown->Release();
    } else {
      EXPECT_EQ(object, nullptr);
    }
  }
  // Every call stores the host, also a failing one.
  EXPECT_EQ(valdrin::host_activator(), host_.get());
  EXPECT_EQ(valdrin::host_services(), host_->services.get());
}

TEST_F(Entry, AggregationIsRefusedBeforeAnythingIsMade) {
  void* object = reinterpret_cast<void*>(1);
  // IID_IUnknown is the one interface COM lets an aggregating caller ask for, so the refusal comes
  // from the outer object alone.
  EXPECT_EQ(valdrin::get_class_object(host_.get(), valdrin::extension_t::clsid, IID_IUnknown,
                                      host_->primary_unknown(), &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
