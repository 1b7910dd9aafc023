/*
 * Follows component_registry from registered packages to created objects. Packages supply class
 * descriptions, build_graphs turns their dependencies into edges, sort_startup_classes derives the
 * start-up order, and create_instance loads the owner's library from the registry's folder and
 * asks its entry for the object. The ordering tests need descriptions alone and load no library.
 * The ActivatorTest cases load the built test extension, whose CLSIDs carry the behaviour to
 * expect. Each test has registries of its own, so no loaded module or graph passes from one to
 * another.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "vintrop/components/component_registry.hpp"
#include "vintrop/components/tests/fixture.hpp"
#include "vintrop/components/tests/test_extension.hpp"

namespace vintrop {
namespace {

using namespace vintrop::testing;

// Registers all classes under one module and returns the CLSIDs in start-up order. The graphs must
// be built after the last package is added and before sorting. An exception for a cycle passes
// through to the caller.
std::vector<CLSID> startup_order(const std::vector<class_desc>& classes) {
  component_registry registry(TESS_PROGRAM_FOLDER);
  registry.add_package({"m", 0, classes});
  registry.build_graphs();
  std::vector<CLSID> order;
  for (const auto* desc : registry.sort_startup_classes()) order.push_back(desc->clsid);
  return order;
}

// The two descriptions share a CLSID and differ in flags, 1 for the first and 2 for the second, so
// class_flags tells which one was kept. The pair 0 and 0xFFFFFFFF needs an unsigned comparison:
// read as signed, the second would be -1 and lose.
TEST(ComponentRegistry, HighestVersionOfAClassWinsAndTheFirstOfEqualVersions) {
  struct versions {
    std::uint32_t first, second, kept_flags;
  };
  for (auto v : {versions{3, 5, 2}, versions{5, 3, 1}, versions{4, 4, 1}, versions{0, 0xFFFFFFFF, 2}}) {
    component_registry registry(TESS_PROGRAM_FOLDER);
    auto a = make_class(numbered_clsid(1), 2, 1, {}, v.first);
    a.flags = 1;
    auto b = make_class(numbered_clsid(1), 2, 1, {}, v.second);
    b.flags = 2;
    registry.add_package({"a", 0, {a}});
    registry.add_package({"b", 0, {b}});
    EXPECT_EQ(registry.class_flags(numbered_clsid(1)), v.kept_flags) << v.first << " then " << v.second;
  }
}

TEST(ComponentRegistry, StartupOrderFollowsDependenciesThenDescendingClsid) {
  const CLSID a = numbered_clsid(1), b = numbered_clsid(2), c = numbered_clsid(3);
  // Without dependencies: descending CLSID order.
  EXPECT_EQ(startup_order({make_class(a, 2, 10), make_class(c, 2, 30), make_class(b, 2, 20)}),
            (std::vector<CLSID>{c, b, a}));
  // A depends on C: C first whatever their CLSIDs.
  EXPECT_EQ(startup_order({make_class(a, 2, 10, {30}), make_class(c, 2, 30)}), (std::vector<CLSID>{c, a}));
  // The case that separates the two rules: descending CLSIDs alone would put c first, but c needs
  // the name hash 10, which is a, so a has to come before it.
  EXPECT_EQ(startup_order({make_class(c, 2, 30, {10}), make_class(a, 2, 10)}), (std::vector<CLSID>{a, c}));
  // Unknown names and classes of another category add no edge; other categories are not started.
  EXPECT_EQ(
      startup_order({make_class(a, 2, 10, {99}), make_class(b, 3, 20, {10}), make_class(c, 2, 30, {20})}),
      (std::vector<CLSID>{c, a}));
  // CLSID order reads bytes 0-7 as a little-endian number: Data3 outweighs Data1.
  const CLSID low_data3{0xFF000000u, 0, 0, {}};
  // Data3 fills bits 48 to 63 of that number, so this CLSID counts as 2^48 + 1, more than the
  // 0xFF000000 of the other one although its Data1 is just 1.
  const CLSID high_data3{1, 0, 1, {}};
  EXPECT_EQ(startup_order({make_class(low_data3, 2, 1), make_class(high_data3, 2, 2)}),
            (std::vector<CLSID>{high_data3, low_data3}));
  // A class outside category 2 gives an empty order rather than an error.
  EXPECT_TRUE(startup_order({make_class(a, 3, 10)}).empty());
}

// This form of sort_startup_classes hands back the classes it cannot place instead of throwing. c
// is on no cycle itself but waits for a, which never becomes ready, so it is left out too.
TEST(ComponentRegistry, StartUpLeavesOutCyclesAndTheirDependantsAndKeepsTheRest) {
  const CLSID a = numbered_clsid(1), b = numbered_clsid(2), c = numbered_clsid(3), d = numbered_clsid(4),
              e = numbered_clsid(5), f = numbered_clsid(6);
  component_registry registry(TESS_PROGRAM_FOLDER);
  // a <-> b form a cycle, c needs a, d needs itself; e needs f, which is free.
  registry.add_package({"m",
                        0,
                        {make_class(a, 2, 10, {20}), make_class(b, 2, 20, {10}), make_class(c, 2, 30, {10}),
                         make_class(d, 2, 40, {40}), make_class(e, 2, 50, {60}), make_class(f, 2, 60)}});
  registry.build_graphs();
  std::vector<const class_desc*> left_out;
  std::vector<CLSID> order, skipped;
  for (const auto* desc : registry.sort_startup_classes(left_out)) order.push_back(desc->clsid);
  for (const auto* desc : left_out) skipped.push_back(desc->clsid);
  EXPECT_EQ(order, (std::vector<CLSID>{f, e}));
  // The test makes no demand on the order of the left-out classes, so they are sorted before the
  // comparison.
  std::sort(skipped.begin(), skipped.end(), clsid_less{});
  EXPECT_EQ(skipped, (std::vector<CLSID>{a, b, c, d}));
  // Without a cycle both forms agree.
  component_registry dag(TESS_PROGRAM_FOLDER);
  dag.add_package({"m", 0, {make_class(a, 2, 10, {30}), make_class(c, 2, 30), make_class(b, 2, 20)}});
  dag.build_graphs();
  // left_out still holds the four classes from above; that it is empty afterwards shows that the
  // call clears the list before filling it.
  EXPECT_EQ(dag.sort_startup_classes(left_out), dag.sort_startup_classes());
  EXPECT_TRUE(left_out.empty());
}

// Without a list for the left-out classes, sorting throws on a cycle. FAIL catches the case where
// nothing is thrown, which would otherwise pass unnoticed.
TEST(ComponentRegistry, DependencyCycleIsNotADag) {
  try {
    startup_order({make_class(numbered_clsid(1), 2, 10, {20}), make_class(numbered_clsid(2), 2, 20, {10})});
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The graph must be a DAG.");
  }
  // A cycle through another category does not reach the start-up graph.
  EXPECT_EQ(
      startup_order({make_class(numbered_clsid(1), 2, 10, {20}), make_class(numbered_clsid(2), 3, 20, {10})})
          .size(),
      1u);
}

// Files a and b describe the same class in versions 3 and 5, c has no classes and d is damaged.
// Three modules and one class must remain, the class owned by b's module. A module is registered
// even when it brings no class.
TEST(ComponentRegistry, PackagesOfAFolderAreRegisteredAndRefusedOnesSkipped) {
  const auto folder = temp_folder("load");
  write_file(folder / "a.cdxv2", make_package("Mixed_Case", {make_class(numbered_clsid(1), 2, 1, {}, 3)}, 1));
  write_file(folder / "b.cdxv2", make_package("other", {make_class(numbered_clsid(1), 2, 1, {}, 5)}));
  write_file(folder / "c.cdxv2", make_package("empty", {}, 0));
  auto tampered = make_package("bad", {make_class(numbered_clsid(9), 2, 9)});
  // One changed bit at the end, after signing, is enough for the file to be refused; loading goes
  // on without it.
  tampered.back() ^= 1;
  write_file(folder / "d.cdxv2", tampered);
  component_registry registry(folder);
  load_component_packages(registry, test_crypto(), folder);
  const auto modules = registry.modules();
  ASSERT_EQ(modules.size(), 3u);
  // The library name is the module name in lower case plus ".so".
  EXPECT_EQ(modules[0]->file_name, "mixed_case.so");
  EXPECT_EQ(modules[1]->file_name, "other.so");
  EXPECT_EQ(modules[2]->class_count, 0u);
  // The mark byte is 1 in a.cdxv2 and 0 in the others.
  ASSERT_EQ(registry.marked_modules().size(), 1u);
  EXPECT_EQ(registry.marked_modules()[0], modules[0]);
  ASSERT_EQ(registry.classes().size(), 1u);
  EXPECT_EQ(registry.classes()[0]->version, 5u);
  EXPECT_EQ(registry.classes()[0]->owner->file_name, "other.so");

  // A folder that does not exist leaves the registry empty and raises no error.
  component_registry none(folder);
  load_component_packages(none, test_crypto(), folder / "nothing");
  EXPECT_TRUE(none.classes().empty());
  EXPECT_TRUE(none.sort_startup_classes().empty());
  std::filesystem::remove_all(folder);
}

TEST(ComponentRegistry, NameHashFoldsOnlyAsciiCapitals) {
  EXPECT_EQ(class_name_hash(u"SerialPort"), class_name_hash(u"serialport"));
  // These two letters differ by 0x20, just as "A" and "a" do, so folding that bit without a check
  // for ASCII letters would make their hashes equal.
  EXPECT_NE(class_name_hash(u"\u00C9"), class_name_hash(u"\u00E9"));
  EXPECT_EQ(class_name_hash(u""), 0x811C9DC5u);
}

// Gives each test a fresh registry on the folder of the built test libraries. Tests register
// classes with add and then create them directly or through an activator.
class ActivatorTest : public ::testing::Test {
 protected:
  ActivatorTest() : registry_(TESS_PROGRAM_FOLDER) {}

  // Each call registers one package with a single class of category 2. The fixed flags 0x42 let a
  // test recognise a registered class, as an unknown one answers 0. A hash is needed just where
  // the class is looked up by name.
  void add(const char* module, CLSID clsid, bool required = false, std::uint32_t hash = 0) {
    auto desc = make_class(clsid, 2, hash);
    desc.required = required;
    desc.flags = 0x42;
    registry_.add_package({module, 0, {desc}});
  }
  // Returns the result alone; the object, if there is one, is released on return.
  HRESULT create(const CLSID& clsid) {
    vorn::com::details::com_ptr<IUnknown> object;
    return registry_.create_instance(nullptr, clsid, IID_IUnknown, object.put_void());
  }

  component_registry registry_;
};

// Pairs that differ in the required flag show its effect: a missing library gives
// ERROR_MOD_NOT_FOUND for class 1 but E_ABORT for class 2, and E_FAIL from the entry likewise
// becomes E_ABORT for a required class. numbered_clsid(4) reaches the library but lacks its Data1
// value, so the entry itself refuses it. numbered_clsid(99) is not registered at all.
TEST_F(ActivatorTest, CreationResultsByModuleAndClass) {
  using test_extension::behaviour;
  using test_extension::class_id;
  add("absent", numbered_clsid(1));
  add("absent", numbered_clsid(2), true);
  add("vintrop_no_entry", numbered_clsid(3));
  add("Vintrop_Test_Extension", class_id(1, behaviour::module_only));
  add("vintrop_test_extension", class_id(2, behaviour::create_fails));
  add("vintrop_test_extension", class_id(3, behaviour::create_fails), true);
  add("vintrop_test_extension", numbered_clsid(4));
  struct expectation {
    CLSID clsid;
    HRESULT result;
  };
  for (auto e : {expectation{numbered_clsid(99), HRESULT_FROM_WIN32(ERROR_NOT_FOUND)},
                 expectation{numbered_clsid(1), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
                 expectation{numbered_clsid(2), E_ABORT},
                 expectation{numbered_clsid(3), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)},
                 expectation{class_id(1, behaviour::module_only), S_OK},
                 expectation{class_id(2, behaviour::create_fails), E_FAIL},
                 expectation{class_id(3, behaviour::create_fails), E_ABORT},
                 expectation{numbered_clsid(4), CLASS_E_CLASSNOTAVAILABLE}}) {
    EXPECT_EQ(create(e.clsid), e.result) << format_guid(e.clsid);
  }
  // Failed loads leave their modules unloaded; a later creation tries again.
  for (const auto* module : registry_.modules())
    EXPECT_EQ(module->library != nullptr, module->file_name == "vintrop_test_extension.so")
        << module->file_name;
  // The second attempt gives the same error as the first, so the failed load has left nothing
  // behind that changes the answer.
  EXPECT_EQ(create(numbered_clsid(3)), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
}

// Both links lead to the same code, one to a copy within the folder and one to the original
// elsewhere. The different results can therefore come only from where the link's target lies, and
// a check of the link's own path would not be enough.
TEST(ComponentRegistry, ALibraryLinkedFromOutsideTheProgramFolderIsNotLoaded) {
  namespace fs = std::filesystem;
  const auto clsid = test_extension::class_id(1, test_extension::behaviour::module_only);
  const fs::path built = fs::path(TESS_PROGRAM_FOLDER) / "vintrop_test_extension.so";
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/tess-registry-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  fs::copy_file(built, folder / "copy.so");
  fs::create_symlink(folder / "copy.so", folder / "inside.so");
  fs::create_symlink(built, folder / "outside.so");
  for (const auto& [module, expected] :
       {std::pair{"inside", S_OK}, std::pair{"outside", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)}}) {
    // A new registry for each link, so that the module loaded for the first has no part in the
    // second result.
    component_registry registry(folder);
    registry.add_package({module, 0, {make_class(clsid, 2, 1)}});
    vorn::com::details::com_ptr<IUnknown> object;
    EXPECT_EQ(registry.create_instance(nullptr, clsid, IID_IUnknown, object.put_void()), expected) << module;
  }
  fs::remove_all(folder);
}

// The order of modules() changes on the first successful load: the extension starts at index 0,
// ahead of "other", and is at index 1 afterwards. Pointers to modules may be kept across a load,
// but not their positions.
TEST_F(ActivatorTest, FirstLoadMovesTheModuleToTheEnd) {
  add("vintrop_test_extension", test_extension::class_id(1, test_extension::behaviour::module_only));
  add("other", numbered_clsid(1));
  ASSERT_EQ(registry_.modules()[0]->file_name, "vintrop_test_extension.so");
  EXPECT_EQ(create(test_extension::class_id(1, test_extension::behaviour::module_only)), S_OK);
  EXPECT_EQ(registry_.modules()[1]->file_name, "vintrop_test_extension.so");
}

// Eight threads may all find the module unloaded. Each must still get an object, and the list must
// end with the same two modules, the extension last. The unloaded "other" is there to make the
// move visible.
TEST_F(ActivatorTest, ConcurrentFirstCreationsLoadTheModuleOnce) {
  const CLSID clsid = test_extension::class_id(1, test_extension::behaviour::module_only);
  add("vintrop_test_extension", clsid);
  add("other", numbered_clsid(1));
  std::vector<std::thread> threads;
  std::atomic<int> created{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (create(clsid) == S_OK) ++created;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(created, 8);
  const auto modules = registry_.modules();
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[1]->file_name, "vintrop_test_extension.so");
}

TEST_F(ActivatorTest, ObjectsOfAModuleOutliveTheRegistrysReleaseOfIt) {
  const CLSID clsid = test_extension::class_id(1, test_extension::behaviour::module_only);
  add("vintrop_test_extension", clsid);
  vorn::com::details::com_ptr<IUnknown> object;
  ASSERT_EQ(registry_.create_instance(nullptr, clsid, IID_IUnknown, object.put_void()), S_OK);
  // The registry gives up its modules while the object is still alive. The library must stay
  // mapped, because the object's Release below is code inside it.
  registry_.release_modules();
  const std::string path = std::string(TESS_PROGRAM_FOLDER) + "/vintrop_test_extension.so";
  // RTLD_NOLOAD returns a handle only if the library is already mapped and never maps it. A handle
  // returned this way adds a reference, hence the dlclose.
  void* still_mapped = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(still_mapped, nullptr);
  if (still_mapped) ::dlclose(still_mapped);
  object.reset();  // runs the module's Release
}

// Names are matched through class_name_hash, so "PROBE" and "probe" both find the class registered
// as "Probe". The second argument of GetClassIdByName is the length of the name. An unknown name
// gives GUID_NULL and an unknown class gives flags 0, so neither call reports an error.
TEST_F(ActivatorTest, ActivatorAnswersByNameAndFlags) {
  add("vintrop_test_extension", test_extension::class_id(1, test_extension::behaviour::module_only), false,
      class_name_hash(u"Probe"));
  auto activator = make_activator(registry_);
  EXPECT_EQ(activator->GetClassIdByName(u"PROBE", 5),
            test_extension::class_id(1, test_extension::behaviour::module_only));
  EXPECT_EQ(activator->GetClassIdByName(u"none", 4), GUID_NULL);
  EXPECT_EQ(activator->GetClassFlags(test_extension::class_id(1, test_extension::behaviour::module_only)),
            0x42u);
  EXPECT_EQ(activator->GetClassFlags(numbered_clsid(77)), 0u);
  EXPECT_TRUE(activator.query<vorn::IActivator2>());
  vorn::com::details::com_ptr<IUnknown> object;
  EXPECT_EQ(activator->CreateInstanceByName(u"probe", IID_IUnknown, object.put_void(), nullptr), S_OK);
  EXPECT_EQ(activator->CreateInstanceByName(u"nothing", IID_IUnknown, object.put_void(), nullptr),
            HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
}

}  // namespace
}  // namespace vintrop
