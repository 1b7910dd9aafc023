/*
 * Checks which start-up components stay bound, in what order they are initialised, shut down and
 * released, and how the error-reporting option is parsed and applied. The fixture registers one
 * package whose class ids are made from an index and a behaviour, then binds it with a logging
 * activator. The components report their calls to that activator, and the tests compare the joined
 * log with an expected string, so call order is part of each expectation.
 */
#include "vintrop/components/binding.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "vintrop/components/tests/fixture.hpp"
#include "vintrop/components/tests/test_extension.hpp"
#include "vorn/core/base/com/creator.hpp"

namespace vintrop {
namespace {

using namespace vintrop::testing;
using test_extension::behaviour;
using test_extension::class_id;

// The activator the test hands to the extension: it creates through the registry and collects
// what the components log.
class logging_activator
    : public vorn::com::details::object<logging_activator, vorn::IActivator2, test_extension::ITestLog> {
 public:
  // Keeps a reference, so the registry must outlive this object.
  explicit logging_activator(component_registry& registry) : registry_(registry) {}
  HRESULT CreateInstanceByName(const char16_t* name, REFIID riid, void** object, IUnknown* outer) override {
    // Passes itself as the activator, which is how the extension's components come to reach this
    // object's log.
    return registry_.create_instance_by_name(this, name, riid, object, outer);
  }
  HRESULT CreateInstance(REFCLSID clsid, REFIID riid, void** object, IUnknown* outer) override {
    return registry_.create_instance(this, clsid, riid, object, outer);
  }
  CLSID GetClassIdByName(const char16_t* name, std::size_t length) override {
    return registry_.class_id_by_name({name, length});
  }
  vorn::services::IServices* GetServices() override { return nullptr; }
  std::uint32_t GetClassFlags(REFCLSID clsid) override { return registry_.class_flags(clsid); }
  // Lines are joined with ", " in the order they arrive; the mutex allows calls from several
  // threads.
  void write(const char* line) override {
    std::lock_guard lock(mutex_);
    log_ += log_.empty() ? line : std::string(", ") + line;
  }
  // Empties the log as well as returning it, so the next expectation sees just what was written
  // since.
  std::string take_log() {
    std::lock_guard lock(mutex_);
    return std::exchange(log_, {});
  }

 private:
  component_registry& registry_;
  std::mutex mutex_;
  std::string log_;
};

class BindingTest : public ::testing::Test {
 protected:
  BindingTest()
      : registry_(TESS_PROGRAM_FOLDER), log_(vorn::com::details::make_value<logging_activator>(registry_)) {}
  // Components still bound are shut down while the log they write to exists. This also runs after
  // a test that has already called shutdown_components, when bound_ is empty.
  ~BindingTest() override {
    shutdown_components(bound_);
    log_.reset();
  }

  // Category-2 classes of the test extension; index i depends on the class of index i-1 so
  // that they start in index order.
  void add(std::vector<behaviour> kinds, bool last_required = false) {
    std::vector<class_desc> classes;
    for (std::uint8_t i = 0; i < kinds.size(); ++i) {
      // Class i gets the hash 100 + i and depends on 99 + i: class 2 is 102 and waits for 101,
      // which is class 1.
      auto desc = make_class(class_id(i, kinds[i]), 2, 100 + i);
      if (i > 0) desc.dependencies = {std::uint32_t(99 + i)};
      classes.push_back(desc);
    }
    // Only the last class can be made required; kinds must not be empty, or back() would be
    // undefined.
    classes.back().required = last_required;
    registry_.add_package({"vintrop_test_extension", 0, classes});
    registry_.build_graphs();
  }
  // bound_ is filled by reference, so a test can still look at what was bound before an exception.
  void bind(std::u16string_view error_reporting = {}) {
    bind_startup_components(
        registry_, {log_.get(), nullptr, nullptr, nullptr, parse_error_reporting(error_reporting)}, bound_);
  }

  // Declared first and so destroyed last, after the activator that refers to it.
  component_registry registry_;
  vorn::com::details::com_ptr<logging_activator> log_;
  bound_components bound_;
};

TEST_F(BindingTest, InitialiseResultDecidesWhichComponentsStayBound) {
  add({behaviour::provider, behaviour::not_impl, behaviour::module_only, behaviour::s_false,
       behaviour::no_module, behaviour::create_fails});
  bind();
  // Components 1 and 3 are initialised but released at once, since S_FALSE, though a success code,
  // does not keep a component. Components 4 and 5 never reach initialise and leave no line. That
  // leaves modules 0 and 2.
  EXPECT_EQ(log_->take_log(), "init 0, init 1, release 1, init 2, init 3, release 3");
  EXPECT_EQ(bound_.modules.size(), 2u);
  EXPECT_EQ(bound_.providers.size(), 1u);
  shutdown_components(bound_);
  // Shutdown runs in reverse order of binding, and nothing is released until every module has been
  // shut down; the releases then go in binding order.
  EXPECT_EQ(log_->take_log(), "shutdown 2, shutdown 0, release 0, release 2");
  EXPECT_TRUE(bound_.modules.empty());
}

TEST_F(BindingTest, AbortEndsTheStartupAndKeepsWhatWasBound) {
  add({behaviour::module_only, behaviour::abort, behaviour::module_only});
  EXPECT_THROW(bind(), abort_init);
  // The aborting component is released before the exception arrives here, and the third one is
  // never initialised.
  EXPECT_EQ(log_->take_log(), "init 0, init 1, release 1");
  EXPECT_EQ(bound_.modules.size(), 1u);
}

TEST_F(BindingTest, QuarnErrorOfTheExtensionCountsAsItsResult) {
  add({behaviour::module_only, behaviour::throws_abort});
  EXPECT_THROW(bind(), abort_init);
  // The same log as for a returned E_ABORT: an exception thrown by the component is turned into
  // its result code.
  EXPECT_EQ(log_->take_log(), "init 0, init 1, release 1");
}

TEST_F(BindingTest, ErrorReportingItemsEnableEntriesByNameSuffix) {
  add({behaviour::reports_errors});
  bind(u"serial=3,x=1,x=2");
  // Each entry shows enabled/level. "serial" matches the end of port.serial but not serialport,
  // which merely starts with it. endx matches both x items and gets level 1, so the first match
  // wins.
  EXPECT_EQ(log_->take_log(), "init 0, entries port.serial=1/3 serialport=0/0 endx=1/1");
  shutdown_components(bound_);
  log_->take_log();
  // Without items the entries are left alone; an empty item matches every entry.
  bind();
  EXPECT_EQ(log_->take_log(), "init 0, entries port.serial=0/0 serialport=0/0 endx=0/0");
  shutdown_components(bound_);
  log_->take_log();
  bind(u",");
  EXPECT_EQ(log_->take_log(), "init 0, entries port.serial=1/0 serialport=1/0 endx=1/0");
}

TEST(ErrorReportingOption, ItemsAndLevels) {
  struct parsed {
    std::u16string_view value;
    std::vector<std::pair<std::u16string, std::int32_t>> items;
  };
  // A comma ends an item, so "," gives one empty item and "" none. Levels stop at INT32_MAX;
  // 4294967296 is there because it would wrap to 0 in 32 bits.
  const std::vector<parsed> cases = {
      {u"a,b=5,c", {{u"a", 0}, {u"b", 5}, {u"c", 0}}},
      {u"a=", {{u"a", 0}}},
      {u",", {{u"", 0}}},
      {u"", {}},
      {u"a=12x,b", {{u"a", 12}, {u"", 0}, {u"b", 0}}},  // only the x is skipped
      {u"a=2147483647,b=2147483648", {{u"a", INT32_MAX}, {u"b", INT32_MAX}}},
      {u"a=4294967295", {{u"a", INT32_MAX}}},
      {u"a=99999999999,b=4294967296", {{u"a", INT32_MAX}, {u"b", INT32_MAX}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::u16string, std::int32_t>> items;
    for (const auto& item : parse_error_reporting(c.value)) items.emplace_back(item.name, item.level);
    EXPECT_EQ(items, c.items) << std::string(c.value.begin(), c.value.end());
  }
}

TEST_F(BindingTest, NotReadyQuitsTheProgram) {
  add({behaviour::not_ready, behaviour::module_only});
  EXPECT_THROW(bind(), quit_app);
  // Unlike an abort after a successful component, the first one quits here, so nothing is bound.
  EXPECT_TRUE(bound_.modules.empty());
}

TEST_F(BindingTest, RequiredClassThatCannotBeCreatedAborts) {
  // The same failing class is silently dropped in the first test; being required is what makes it
  // abort here. The module bound before it stays for the fixture to shut down.
  add({behaviour::module_only, behaviour::create_fails}, true);
  EXPECT_THROW(bind(), abort_init);
  EXPECT_EQ(bound_.modules.size(), 1u);
}

}  // namespace
}  // namespace vintrop
