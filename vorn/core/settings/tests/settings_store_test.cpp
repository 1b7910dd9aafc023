#include "vorn/core/settings/settings_store.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/atomic_file.hpp"
#include "platform/base/module.hpp"
#include "platform/base/tests/other_user_fixture.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/registry/fault_injection.hpp"
#include "platform/registry/tests/registry_fixture.hpp"
#include "vorn/core/settings/lru_component.hpp"
#include "vorn/core/settings/settings_init.hpp"
#include "vorn/core/settings/tests/save_generations.hpp"
#include "vorn/core/settings/tests/settings_fixture.hpp"

using namespace settings_test;
using namespace vorn::settings;

namespace {

class store_test : public registry_test {
 protected:
  void SetUp() override {
    registry_test::SetUp();
    setenv("TZ", "UTC0", 1);
    tzset();
    program_ = folder_ / "program";
    std::filesystem::create_directories(program_);
    store_ = fresh_store();
  }

  std::unique_ptr<settings_store> fresh_store() {
    auto s = std::make_unique<settings_store>();
    s->configure(u"Tess", {3, 7, 0, 0}, program_);
    s->run_in_background = [](std::function<void()> work) { work(); };
    s->show_critical_error = [this](const std::u16string& text) { critical_errors_.push_back(text); };
    return s;
  }

  static void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static bool key_exists(const char16_t* path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k) != 0) return false;
    RegCloseKey(k);
    return true;
  }

  std::filesystem::path program_;
  std::unique_ptr<settings_store> store_;
  std::vector<std::u16string> critical_errors_;  // what the "Critical Error" box showed
};

// For a test's length: no TMP or TMPDIR, and XDG_RUNTIME_DIR at `runtime` (made, 0700), which
// holds the private temporary folder.
class private_runtime {
 public:
  explicit private_runtime(const std::filesystem::path& runtime) {
    for (const char* name : {"TMP", "TMPDIR", "XDG_RUNTIME_DIR"})
      if (const char* v = std::getenv(name); v)
        saved_[name] = v;
      else
        saved_[name] = std::nullopt;
    unsetenv("TMP");
    unsetenv("TMPDIR");
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  ~private_runtime() {
    for (const auto& [name, value] : saved_)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }
  private_runtime(const private_runtime&) = delete;
  private_runtime& operator=(const private_runtime&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

constexpr const char16_t* current_key = u"Software\\QVX Software\\Tess\\3";
constexpr const char16_t* backup_key = u"Software\\QVX Software\\Tess\\3-Backup";

}  // namespace

TEST_F(store_test, identity_and_temporary_folder) {
  const char* old_tmp = std::getenv("TMP");
  const std::string saved_tmp = old_tmp ? old_tmp : "";
  EXPECT_EQ(store_->full_key_path(), u"Software\\QVX Software\\Tess\\3\\");
  store_->root().tempFolderOverride = tess::utf8_to_utf16((folder_ / "tmp").string());
  const auto temp = store_->init_temp_folder(u"Tess", 3, 7);
  EXPECT_EQ(temp, folder_ / "tmp" / "Tess 3.07");
  EXPECT_TRUE(std::filesystem::is_directory(temp));
  write_text(folder_ / "tmp" / "Tess 3.12", "a file in the way");
  EXPECT_THROW(store_->init_temp_folder(u"Tess", 3, 12), std::system_error);
  // TMP was set from the override above.
  if (old_tmp)
    setenv("TMP", saved_tmp.c_str(), 1);
  else
    unsetenv("TMP");
}

// The folder in the user's private temporary folder goes with the last process that holds it when
// it is empty, and the private folder then too; a folder that holds a file, or one of the user's
// choice, stays. Programs that start while others end claim it whole each time.
TEST_F(store_test, the_private_temporary_folder_goes_with_its_last_holder_when_empty) {
  const auto runtime = folder_ / "runtime", private_folder = runtime / "tessaline";
  const private_runtime environment(runtime);

  auto first = fresh_store(), second = fresh_store();
  const auto folder = first->init_temp_folder(u"Tess", 3, 7);
  EXPECT_EQ(folder, private_folder / "Tess 3.07");
  EXPECT_EQ(second->init_temp_folder(u"Tess", 3, 7), folder);
  first->release_temp_folder();
  EXPECT_TRUE(std::filesystem::is_directory(folder));  // the second one holds it
  write_text(folder / "download", "x");
  second->release_temp_folder();
  EXPECT_TRUE(std::filesystem::exists(folder / "download"));
  std::filesystem::remove(folder / "download");

  constexpr int programs = 4, rounds = 200;
  std::atomic<int> failures{0};
  std::mutex first_failure_guard;
  std::string first_failure;
  const auto failed = [&](const std::string& why) {
    if (failures++ > 0) return;
    std::lock_guard lock(first_failure_guard);
    first_failure = why;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < programs; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < rounds; ++round) {
        auto store = fresh_store();
        try {
          const auto claimed = store->init_temp_folder(u"Tess", 3, 7);
          if (claimed != folder)
            failed("claimed " + claimed.string());
          else if (!std::filesystem::is_directory(folder))
            failed("gone while held");
        } catch (const std::system_error& e) {
          failed(e.what());
        }
        store->release_temp_folder();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0) << first_failure;
  EXPECT_FALSE(std::filesystem::exists(private_folder));

  setenv("TMP", (folder_ / "chosen").c_str(), 1);
  auto chosen = fresh_store();
  const auto kept = chosen->init_temp_folder(u"Tess", 3, 7);
  chosen->release_temp_folder();
  EXPECT_TRUE(std::filesystem::is_directory(kept));
}

// A folder another local user made or can reach must never become the program's private folder.
TEST_F(store_test, temporary_folder_is_refused_unless_it_is_this_users_own) {
  const char* old_tmp = std::getenv("TMP");
  const std::string saved_tmp = old_tmp ? old_tmp : "";
  const auto base = folder_ / "shared";
  std::filesystem::create_directories(base);
  store_->root().tempFolderOverride = tess::utf8_to_utf16(base.string());
  std::filesystem::create_directories(folder_ / "elsewhere");
  struct plant {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    bool root_only;
  };
  const plant plants[] = {
      {"a link to a folder",
       [&](const auto& p) { std::filesystem::create_directory_symlink(folder_ / "elsewhere", p); }, false},
      {"a folder open to everyone",
       [](const auto& p) {
         std::filesystem::create_directory(p);
         ::chmod(p.c_str(), 0777);
       },
       false},
      {"another user's folder",
       [](const auto& p) {
         std::filesystem::create_directory(p);
         ::chmod(p.c_str(), 0700);
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       },
       true},
  };
  std::uint32_t minor = 20;
  for (const plant& p : plants) {
    if (p.root_only && ::geteuid() != 0) continue;
    SCOPED_TRACE(p.what);
    ++minor;
    p.make(base / ("Tess 3." + std::to_string(minor)));
    EXPECT_THROW(store_->init_temp_folder(u"Tess", 3, minor), std::system_error);
  }
  // A parent others may write into without the sticky bit lets them rename the folder away.
  // (Root takes no folder others write from TMP at all: root_takes_its_own_temporary_folder.)
  if (::geteuid() != 0) {
    ::chmod(base.c_str(), 0777);
    EXPECT_THROW(store_->init_temp_folder(u"Tess", 3, 40), std::system_error);
    ::chmod(base.c_str(), 01777);
    const auto made = store_->init_temp_folder(u"Tess", 3, 40);
    struct stat st {};
    ASSERT_EQ(::lstat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(store_->init_temp_folder(u"Tess", 3, 40), made);  // its own folder is used again
  }
  // Without TMP/TMPDIR: inside the user's private temporary folder, not the shared /tmp.
  store_->root().tempFolderOverride.clear();
  unsetenv("TMP");
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved_tmpdir = old_tmpdir ? old_tmpdir : "";
  unsetenv("TMPDIR");
  const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_runtime = old_runtime ? old_runtime : "";
  const auto runtime = folder_ / "runtime";
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(store_->init_temp_folder(u"Tess", 3, 7), runtime / "tessaline" / "Tess 3.07");
  if (old_runtime)
    setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  if (old_tmpdir) setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  if (old_tmp)
    setenv("TMP", saved_tmp.c_str(), 1);
  else
    unsetenv("TMP");
}

// A user whose TMPDIR is a shared folder where another user holds the name is told which folder
// cannot be used and why: the start does not go on silently without a temporary folder.
TEST_F(store_test, a_temporary_folder_another_user_holds_is_named_in_the_critical_error) {
  if (::geteuid() != 0) GTEST_SKIP() << "two users need root";
  const auto shared = folder_ / "shared", taken = shared / "Tess 3.07";
  std::filesystem::create_directories(taken);
  ::chmod(folder_.c_str(), 0755);
  ::chmod(shared.c_str(), 01777);
  ASSERT_EQ(::chown(taken.c_str(), tess::testing::free_uid(), 0), 0);
  tess::testing::other_user user(65534, [&] {
    setenv("TMPDIR", shared.c_str(), 1);
    unsetenv("TMP");
    auto store = fresh_store();
    try {
      store->init_temp_folder(u"Tess", 3, 7);
      return std::string("no failure");
    } catch (const std::system_error&) {
      return critical_errors_.size() == 1 ? tess::utf16_to_utf8(critical_errors_.front())
                                          : std::string("no box");
    }
  });
  EXPECT_EQ(user.said(),
            "Error 00000001 (Operation not permitted) accessing temporary folder \"" + taken.string() +
                "\". Application cannot run. Check if you have correct temporary folder configured.");
}

// Root given a user's TMP/TMPDIR (a folder in the user's home, one others may write, /tmp)
// makes its temporary folder in its own private folder, and nothing in theirs.
TEST_F(store_test, root_takes_its_own_temporary_folder) {
  if (::geteuid() != 0) GTEST_SKIP() << "root's rule needs root";
  const auto user_home = folder_ / "user", shared = folder_ / "shared", runtime = folder_ / "runtime";
  const private_runtime environment(runtime);
  std::filesystem::create_directories(user_home / "tmp");
  std::filesystem::create_directories(shared);
  for (const auto& p : {user_home, user_home / "tmp"}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  ::chmod(shared.c_str(), 0777);
  const struct {
    const char* name;
    std::optional<std::filesystem::path> tmp, tmpdir, override_folder;
  } cases[] = {
      {"TMPDIR in the user's home", std::nullopt, user_home / "tmp", std::nullopt},
      {"TMP in a folder others write", shared, std::nullopt, std::nullopt},
      {"TMPDIR=/tmp", std::nullopt, "/tmp", std::nullopt},
      {"a stored override in the user's home", std::nullopt, std::nullopt, user_home / "tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, value] : {std::pair{"TMP", c.tmp}, std::pair{"TMPDIR", c.tmpdir}})
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    store_->root().tempFolderOverride =
        c.override_folder ? tess::utf8_to_utf16(c.override_folder->string()) : std::u16string();
    EXPECT_EQ(store_->init_temp_folder(u"Tess", 3, 7), runtime / "tessaline" / "Tess 3.07");
    store_->release_temp_folder();
    EXPECT_TRUE(std::filesystem::is_empty(user_home / "tmp"));
    EXPECT_TRUE(std::filesystem::is_empty(shared));
  }
  store_->root().tempFolderOverride.clear();
}

TEST_F(store_test, registry_saves_keep_the_previous_record_as_backup) {
  store_->root().themingMode = 1;
  store_->save_app_settings();
  store_->root().themingMode = 2;
  store_->save_app_settings();
  EXPECT_TRUE(key_exists(backup_key));

  auto next = fresh_store();
  EXPECT_TRUE(next->load_app_settings(true));
  EXPECT_EQ(next->root().themingMode, 2);
  EXPECT_FALSE(key_exists(backup_key));  // cleaned by the early load

  root_component previous;
  auto reread = fresh_store();
  store_->root().themingMode = 0;
  store_->save_app_settings();
  load_root_settings(
      registry::make_registry_collection({HKEY_CURRENT_USER, backup_key, nullptr, nullptr, false}, 0),
      previous, 0);
  EXPECT_EQ(previous.themingMode, 2);
}

TEST_F(store_test, a_failed_registry_save_leaves_the_stored_record) {
  store_->root().themingMode = 1;
  store_->save_app_settings();
  store_->root().themingMode = 2;
  store_->root().set_item("big/lru", create_lru_component());
  tess::registry::inject_append_failure(3, 5);  // the sixth write of the save fails
  EXPECT_THROW(store_->save_app_settings(), std::exception);
  auto next = fresh_store();
  EXPECT_TRUE(next->load_app_settings(false));
  EXPECT_EQ(next->root().themingMode, 1);
}

TEST_F(store_test, portable_file_wins_and_forces_its_location) {
  store_->root().themingMode = 1;
  store_->save_app_settings();  // a registry record exists too
  write_text(program_ / "portable.qvxset", R"({"locationType":0,"version":1,"themingMode":2})");
  EXPECT_TRUE(store_->load_app_settings(true));
  EXPECT_EQ(store_->root().locationType, location_portable);
  EXPECT_EQ(store_->root().themingMode, 2);
  store_->root().themingMode = 0;
  store_->save_app_settings();
  EXPECT_EQ(read_text(program_ / "portable.qvxset"),
            R"({"locationType":1,"version":1,"lastCfuCheck":"1970-01-01T00:00:00+0000"})");
}

// A portable run writes nothing outside the program folder: its save lock lies beside the file.
TEST_F(store_test, a_portable_save_locks_beside_the_portable_file) {
  const auto user_lock = tess::registry::user_hive_path().parent_path() / "settings-save.lock";
  std::filesystem::remove(user_lock);
  write_text(program_ / "portable.qvxset", "{}");
  store_->load_app_settings(false);
  ASSERT_EQ(store_->root().locationType, location_portable);
  store_->save_app_settings();
  EXPECT_TRUE(std::filesystem::exists(program_ / "portable.qvxset.lock"));
  EXPECT_FALSE(std::filesystem::exists(user_lock));
}

// While the settings live in the portable file, what the program keeps in HKEY_CURRENT_USER (the
// names it gave ports) lies beside them too, and nothing goes into the configuration folder; once
// the settings move to the registry, they go to the home's, where the next start finds them.
TEST_F(store_test, a_portable_run_keeps_the_user_registry_beside_its_settings_until_they_move) {
  const auto in_home = folder_ / "config/tessaline/registry/user.hive";
  const auto write_key = [] {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QVX Software\\COM Name Arbiter", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  };
  write_text(program_ / "portable.qvxset", "{}");
  store_->load_app_settings(true);
  ASSERT_EQ(store_->root().locationType, location_portable);
  write_key();
  store_->save_app_settings();
  EXPECT_TRUE(std::filesystem::is_regular_file(program_ / "registry/user.hive"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "config"));

  store_->root().locationType = location_registry;
  store_->root().themingMode = 2;
  store_->save_app_settings();
  std::filesystem::remove(program_ / "portable.qvxset");
  EXPECT_TRUE(std::filesystem::is_regular_file(in_home));
  auto next = fresh_store();
  EXPECT_TRUE(next->load_app_settings(false));
  EXPECT_EQ(next->root().locationType, location_registry);
  EXPECT_EQ(next->root().themingMode, 2);

  // A portable store that ends leaves the registry in the home for the rest of the process.
  write_text(program_ / "portable.qvxset", "{}");
  auto portable = fresh_store();
  portable->load_app_settings(false);
  EXPECT_EQ(tess::registry::user_hive_path(), program_ / "registry/user.hive");
  portable.reset();
  EXPECT_EQ(tess::registry::user_hive_path(), in_home);
}

TEST_F(store_test, external_file_with_a_pointer_record_in_the_registry) {
  const auto external = folder_ / "ext.qvxset";
  store_->root().locationType = location_external;
  store_->root().externalFile = tess::utf8_to_utf16(external.string());
  store_->root().themingMode = 2;
  store_->save_app_settings();
  EXPECT_NE(read_text(external).find("\"themingMode\":2"), std::string::npos);

  // The pointer record holds only the location; the file cannot move settings elsewhere.
  write_text(external, R"({"locationType":1,"externalFile":"/elsewhere","version":1,"themingMode":2})");
  auto next = fresh_store();
  EXPECT_TRUE(next->load_app_settings(false));
  EXPECT_EQ(next->root().themingMode, 2);
  EXPECT_EQ(next->root().locationType, location_external);
  EXPECT_EQ(next->root().externalFile, tess::utf8_to_utf16(external.string()));

  write_text(external, R"({"themingMode":1})");  // no "version": not valid settings
  EXPECT_FALSE(fresh_store()->load_app_settings(false));
  write_text(external, "");
  EXPECT_FALSE(fresh_store()->load_app_settings(false));
}

TEST_F(store_test, an_unreadable_file_is_kept_aside_and_reported) {
  const std::string broken = R"({"version":1,"themingMode":1,"unknown":3})";
  write_text(program_ / "portable.qvxset", broken);
  EXPECT_TRUE(store_->load_app_settings(false));
  ASSERT_TRUE(store_->last_load_failure());
  EXPECT_EQ(store_->last_load_failure()->message, u"bad json format");
  EXPECT_EQ(store_->root().themingMode, 1);
  store_->save_app_settings();
  EXPECT_EQ(read_text(program_ / "portable.qvxset.invalid"), broken);
  EXPECT_NE(read_text(program_ / "portable.qvxset"), broken);
}

TEST_F(store_test, a_bad_value_keeps_its_default_and_the_rest_of_the_file_loads) {
  const struct {
    const char* name;
    std::string bad;  // one member, placed between two custom values
  } cases[] = {
      {"wrong type", R"("themingMode":"dark")"},
      {"out of range", R"("version":99999999999)"},
      {"unknown member", R"("zzUnknown":{"a":[1,2,{"b":"}"}]})"},
      {"object for a string", R"("externalFile":{"x":1})"},
      {"null for a number", R"("lastCfuCheck":null)"},
      {"bad member deep in a record", R"("language":{"currentLanguage":5,"languagePackFolder":"/p"})"},
  };
  for (const auto& c : cases) {
    auto store = fresh_store();
    write_text(program_ / "portable.qvxset",
               R"({"version":1,"tempFolderOverride":"/t1",)" + c.bad + R"(,"themingMode":2})");
    EXPECT_TRUE(store->load_app_settings(false)) << c.name;
    EXPECT_EQ(store->root().tempFolderOverride, u"/t1") << c.name;
    EXPECT_EQ(store->root().themingMode, 2) << c.name;
    EXPECT_TRUE(store->last_load_failure()) << c.name;
  }
  auto store = fresh_store();
  write_text(program_ / "portable.qvxset",
             R"({"version":1,"language":{"languagePackFolder":"/p","currentLanguage":5}})");
  store->load_app_settings(false);
  EXPECT_EQ(store->root().language.languagePackFolder, u"/p");  // the record's other members load
  // Text that is no JSON record at all applies nothing.
  write_text(program_ / "portable.qvxset", R"({"version":1,"themingMode":2,"tempFolderOverride":"/t1)");
  store = fresh_store();
  EXPECT_FALSE(store->load_app_settings(false));
  EXPECT_EQ(store->root().themingMode, 0);
  EXPECT_TRUE(store->root().tempFolderOverride.empty());
  ASSERT_TRUE(store->last_load_failure());
}

TEST_F(store_test, a_failed_file_write_leaves_the_old_file) {
  write_text(program_ / "portable.qvxset", R"({"version":1,"themingMode":1})");
  ASSERT_TRUE(store_->load_app_settings(false));
  store_->root().themingMode = 2;
  for (auto step : {tess::atomic_write_step::create, tess::atomic_write_step::write,
                    tess::atomic_write_step::flush, tess::atomic_write_step::rename}) {
    tess::scoped_atomic_write_fault fault(
        [step](tess::atomic_write_step s) { return s == step ? ENOSPC : 0; });
    EXPECT_THROW(store_->save_app_settings(), std::system_error);
    EXPECT_EQ(read_text(program_ / "portable.qvxset"), R"({"version":1,"themingMode":1})");
  }
}

TEST_F(store_test, reset_start_and_reset_settings) {
  store_->root().themingMode = 2;
  store_->save_app_settings();
  auto reset_start = fresh_store();
  reset_start->set_reset(true);
  EXPECT_FALSE(reset_start->load_app_settings(true));
  EXPECT_EQ(reset_start->root().themingMode, 0);
  EXPECT_TRUE(reset_start->load_app_settings(false));  // the full load reads as usual
  EXPECT_EQ(reset_start->root().themingMode, 2);

  store_->reset_stored_settings();
  store_->root().dont_save = true;
  store_->save_app_settings();
  EXPECT_FALSE(key_exists(current_key));
  EXPECT_FALSE(fresh_store()->load_app_settings(false));
}

TEST_F(store_test, import_keeps_local_locations_and_stops_saving) {
  store_->root().tempFolderOverride = u"/local/tmp";
  store_->root().language.languagePackFolder = u"/local/packs";
  store_->import_configuration(
      R"({"locationType":2,"externalFile":"/evil","tempFolderOverride":"/evil/tmp","language":{"currentLanguage":"fr",)"
      R"("languagePackFolder":"/evil/packs"},"themingMode":2})");
  EXPECT_EQ(store_->root().locationType, location_registry);
  EXPECT_TRUE(store_->root().externalFile.empty());
  EXPECT_EQ(store_->root().tempFolderOverride, u"/local/tmp");
  EXPECT_EQ(store_->root().language.languagePackFolder, u"/local/packs");
  EXPECT_EQ(store_->root().language.currentLanguage, u"fr");
  auto next = fresh_store();
  ASSERT_TRUE(next->load_app_settings(false));
  EXPECT_EQ(next->root().themingMode, 2);
  store_->root().themingMode = 0;
  store_->save_app_settings();  // don't-save: nothing written
  EXPECT_TRUE(fresh_store()->load_app_settings(false));
  EXPECT_EQ(next->root().themingMode, 2);
  EXPECT_THROW(store_->import_configuration("{\"version\":"), load_exception);
}

TEST_F(store_test, start_up_without_version_information_uses_the_defaults) {
  const char* old_tmp = std::getenv("TMP");
  const std::string saved_tmp = old_tmp ? old_tmp : "";
  settings_store store;
  store.run_in_background = [](std::function<void()> work) { work(); };
  store.root().tempFolderOverride = tess::utf8_to_utf16((folder_ / "t").string());
  bool localized = false;
  auto init =
      start_settings_init(store, GetModuleHandleW(nullptr), true,
                          [&](root_component&, const std::filesystem::path&, std::u16string_view product) {
                            localized = product == u"Generic Shell";
                          });
  quarn::details::wait_for_future(init);
  EXPECT_FALSE(init.get());  // a reset start reads nothing
  EXPECT_TRUE(localized);
  EXPECT_EQ(store.full_key_path(), u"Software\\QVX Software\\Generic Shell\\0\\");
  EXPECT_EQ(store.program_folder(), program_folder());
  // The early load keeps the override it read, so the folder goes under it.
  EXPECT_EQ(store.temp_folder(), folder_ / "t" / "Generic Shell 0.00");
  if (old_tmp)
    setenv("TMP", saved_tmp.c_str(), 1);
  else
    unsetenv("TMP");
}

TEST_F(store_test, a_registry_save_broken_off_at_any_write_leaves_a_whole_record) {
  fill_generation(store_->root(), 1);
  store_->save_app_settings();
  // Every journal append of a save is made to fail once, as a crash there would leave it.
  std::size_t skip = 0;
  for (;; ++skip) {
    const long attempt = 2 + long(skip);
    fill_generation(store_->root(), attempt);
    tess::registry::inject_append_failure(4, skip);
    bool saved = true;
    try {
      store_->save_app_settings();
    } catch (const std::exception&) {
      saved = false;
    }
    tess::registry::inject_append_failure(SIZE_MAX);
    auto next = fresh_store();
    ASSERT_TRUE(next->load_app_settings(false)) << "append " << skip;
    EXPECT_EQ(complete_generation(next->root()), saved ? attempt : 1) << "append " << skip;
    if (saved) break;  // the failure point lies beyond the last append of a save
  }
  EXPECT_GT(skip, std::size_t(files_per_record));  // the sweep went through the whole save
}

// A program killed with SIGKILL leaves its temporary folder in the private folder; its lock goes
// with it, so the next program claims the folder as its own and removes it when it ends.
TEST_F(store_test, a_killed_programs_temporary_folder_is_taken_and_removed_by_the_next) {
  const auto runtime = folder_ / "runtime", private_folder = runtime / "tessaline";
  const private_runtime environment(runtime);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  tess::unique_fd read_end(fds[0]), write_end(fds[1]);
  const pid_t killed = fork();
  if (killed == 0) {
    auto store = fresh_store();
    store->init_temp_folder(u"Tess", 3, 7);
    const char c = 1;
    (void)!::write(write_end.get(), &c, 1);
    for (;;) ::pause();
  }
  write_end.reset();
  char c = 0;
  ASSERT_EQ(::read(read_end.get(), &c, 1), 1);
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  EXPECT_TRUE(std::filesystem::is_directory(private_folder / "Tess 3.07"));  // left by the killed one
  auto next = fresh_store();
  EXPECT_EQ(next->init_temp_folder(u"Tess", 3, 7), private_folder / "Tess 3.07");
  next->release_temp_folder();
  EXPECT_FALSE(std::filesystem::exists(private_folder));
}

// A link planted where the save lock belongs leads the save nowhere: it is refused, and the
// link's target is never made.
TEST_F(store_test, a_link_at_the_save_lock_is_refused_and_its_target_never_made) {
  const auto lock_file = tess::registry::user_hive_path().parent_path() / "settings-save.lock";
  std::filesystem::create_directories(lock_file.parent_path());
  std::filesystem::remove(lock_file);
  const auto target = folder_ / "planted-target";
  std::filesystem::create_symlink(target, lock_file);
  try {
    store_->save_app_settings();
    ADD_FAILURE() << "the save went through a link";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), int(ERROR_ACCESS_DENIED)) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
  std::filesystem::remove(lock_file);
}

TEST_F(store_test, a_save_waits_for_another_process_and_reports_a_lock_held_too_long) {
  store_->set_save_lock_timeout(std::chrono::milliseconds(50));
  const auto lock_file = tess::registry::user_hive_path().parent_path() / "settings-save.lock";
  std::filesystem::create_directories(lock_file.parent_path());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const tess::unique_fd read_end(fds[0]), write_end(fds[1]);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0600);
    ::flock(fd, LOCK_EX);
    const char c = 1;
    if (::write(fds[1], &c, 1) != 1) _exit(1);
    ::pause();  // holds the lock until killed
    _exit(0);
  }
  char c;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  try {
    store_->save_app_settings();
    ADD_FAILURE() << "the save ran while another process held the lock";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), int(ERROR_TIMEOUT));
    EXPECT_NE(std::string(e.what()).find("another process is saving"), std::string::npos);
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  store_->save_app_settings();  // the lock of a dead process is free
  EXPECT_TRUE(fresh_store()->load_app_settings(false));
}

TEST_F(store_test, an_exported_file_takes_the_stale_temporary_files_of_its_earlier_writes_with_it) {
  const auto exported = folder_ / "settings.qvxset";
  const auto stale = folder_ / ".settings.qvxset.tmp-0123456789ab";
  write_text(stale, "partial");
  std::filesystem::last_write_time(stale,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  ASSERT_EQ(save_settings_file(exported, store_->root()), S_OK);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(exported));
}

TEST_F(store_test, stale_temporary_files_of_the_settings_file_are_removed_by_the_next_save) {
  write_text(program_ / "portable.qvxset", "{}");
  ASSERT_FALSE(store_->load_app_settings(false));
  const auto stale = program_ / ".portable.qvxset.tmp-0123456789ab";
  const auto young = program_ / ".portable.qvxset.tmp-00000000000f";
  const auto other = program_ / ".other.qvxset.tmp-0123456789ab";
  for (const auto& p : {stale, young, other}) write_text(p, "partial");
  std::filesystem::last_write_time(stale,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  std::filesystem::last_write_time(other,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  // One held by a live writer stays, however old.
  const auto held = program_ / ".portable.qvxset.tmp-aaaaaaaaaaaa";
  write_text(held, "partial");
  std::filesystem::last_write_time(held,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  const pid_t writer = fork();
  if (writer == 0) {
    const int own = ::open(held.c_str(), O_RDONLY);  // a lock of its own, as a writer has
    ::flock(own, LOCK_EX);
    ::pause();
    _exit(0);
  }
  for (int i = 0; i < 200; ++i) {
    const tess::unique_fd probe(::open(held.c_str(), O_RDONLY));
    const bool taken = ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0;
    if (taken) break;
    usleep(5000);
  }
  store_->save_app_settings();
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(young));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(held));
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
}

namespace {

DWORD stored_dword(const char16_t* key, const char16_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != 0) return 0xFFFFFFFF;
  DWORD v = 0, size = sizeof v, type = 0;
  const LSTATUS e = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(k);
  return e == 0 ? v : 0xFFFFFFFF;
}

// Runs `body` in a child process with a mount namespace of its own, where it may mount; its
// text (what it found) comes back.
std::string in_own_mount_namespace(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  tess::unique_fd from_child(pipe_fds[0]), to_parent(pipe_fds[1]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    from_child.reset();
    std::string out = "no mount namespace";
    try {
      if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        out = body();
    } catch (const std::exception& e) {
      out = std::string("threw: ") + e.what();
    }
    const bool sent = ::write(to_parent.get(), out.data(), out.size()) == ssize_t(out.size());
    ::_exit(sent ? 0 : 1);
  }
  to_parent.reset();
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(from_child.get(), buffer, sizeof buffer)) > 0;)
    out.append(buffer, std::size_t(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "child failed: " + out;
}

}  // namespace

// Setup's entry before the settings, a byte of the hive's first record or of its header damaged,
// as another process then finds the file: the records after it are read, the file is kept aside as
// it was, and the damage is reported once.
TEST_F(store_test, a_damaged_hive_is_read_past_its_damage_kept_aside_and_reported) {
  const DWORD installed = 1;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Uninstall\\Tess", u"Installed", REG_DWORD,
                            &installed, 4),
            0);
  store_->root().themingMode = 2;
  store_->save_app_settings();
  const std::string written = read_text(tess::registry::user_hive_path());
  struct damage_case {
    const char* what;
    std::size_t byte;
    std::uint64_t lost;
    bool header;
    std::u16string_view message;
  };
  const damage_case cases[] = {
      {"record", 30, 1, false, u"it is damaged; 1 record of it could not be read"},
      {"magic", 2, 0, true, u"it is damaged; its header could not be read"},
      {"version", 9, 0, true, u"it is damaged; its header could not be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = written;
    damaged[c.byte] ^= 0x01;
    setenv("XDG_CONFIG_HOME", (folder_ / "elsewhere" / c.what).c_str(), 1);
    const auto hive = tess::registry::user_hive_path();
    std::filesystem::create_directories(hive.parent_path());
    write_text(hive, damaged);

    auto next = fresh_store();
    EXPECT_TRUE(next->load_app_settings(true));
    EXPECT_EQ(next->root().themingMode, 2);
    EXPECT_EQ(stored_dword(u"Software\\Uninstall\\Tess", u"Installed"), 1u);
    ASSERT_TRUE(next->hive_failure());
    EXPECT_EQ(next->hive_failure()->file, hive);
    EXPECT_EQ(next->hive_failure()->lost_records, c.lost);
    EXPECT_EQ(next->hive_failure()->damaged_header, c.header);
    EXPECT_EQ(next->hive_failure()->message, c.message);
    EXPECT_EQ(read_text(next->hive_failure()->kept_as), damaged);
    EXPECT_FALSE(next->stored_settings_unread());
    next->root().themingMode = 1;
    next->save_app_settings();
    auto later = fresh_store();
    EXPECT_TRUE(later->load_app_settings(true));
    EXPECT_EQ(later->root().themingMode, 1);
    EXPECT_FALSE(later->hive_failure());
  }
}

// Settings that another process keeps locked, or a hive that cannot be read, give defaults that
// are never saved over them; a load after one that waited in vain does not wait again.
TEST_F(store_test, settings_that_could_not_be_read_are_never_saved_over) {
  store_->root().themingMode = 2;
  store_->save_app_settings();
  const auto lock_file = tess::registry::user_hive_path().parent_path() / "settings-save.lock";
  tess::unique_fd held(::open(lock_file.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  auto next = fresh_store();
  next->set_load_lock_timeout(std::chrono::milliseconds(20));
  EXPECT_FALSE(next->load_app_settings(true));
  ASSERT_TRUE(next->last_load_failure());
  EXPECT_EQ(next->last_load_failure()->error, DWORD(ERROR_TIMEOUT));
  EXPECT_EQ(next->last_load_failure()->file, tess::registry::user_hive_path());
  EXPECT_TRUE(next->stored_settings_unread());
  next->set_load_lock_timeout(std::chrono::hours(1));
  auto second = std::async(std::launch::async, [&] { return next->load_app_settings(false); });
  const bool returned = second.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  held.reset();
  EXPECT_TRUE(returned) << "the second load waited for the lock";
  EXPECT_FALSE(second.get());
  EXPECT_TRUE(next->stored_settings_unread());
  next->save_app_settings();
  auto reread = fresh_store();
  EXPECT_TRUE(reread->load_app_settings(false));
  EXPECT_EQ(reread->root().themingMode, 2);

  // A hive of a later version: read by nobody here, written over by nobody.
  setenv("XDG_CONFIG_HOME", (folder_ / "newer").c_str(), 1);
  const auto hive = tess::registry::user_hive_path();
  std::filesystem::create_directories(hive.parent_path());
  const std::string newer("TESSHIVE\x09\0\0\0", 12);
  write_text(hive, newer);
  auto on_newer = fresh_store();
  EXPECT_FALSE(on_newer->load_app_settings(true));
  ASSERT_TRUE(on_newer->last_load_failure());
  EXPECT_EQ(on_newer->last_load_failure()->error, DWORD(ERROR_REGISTRY_CORRUPT));
  on_newer->save_app_settings();
  EXPECT_EQ(read_text(hive), newer);
}

// A hive that is no hive (cut in its header, another file, a folder or a link in its place) is
// kept aside at the first load and reported; settings then save to a new one. An empty hive is
// a new one as it is.
TEST_F(store_test, an_unreadable_hive_is_kept_aside_and_a_new_one_takes_the_settings) {
  struct unreadable_case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    bool reported;
  };
  const unreadable_case cases[] = {
      {"empty", [](const std::filesystem::path& f) { write_text(f, ""); }, false},
      {"header cut", [](const std::filesystem::path& f) { write_text(f, "TESSHI"); }, true},
      {"another file", [](const std::filesystem::path& f) { write_text(f, "{\"version\":1}"); }, true},
      {"a folder", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); }, true},
      {"a link", [](const std::filesystem::path& f) { std::filesystem::create_symlink("missing", f); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("XDG_CONFIG_HOME", (folder_ / c.what).c_str(), 1);
    const auto hive = tess::registry::user_hive_path();
    std::filesystem::create_directories(hive.parent_path());
    c.make(hive);
    auto store = fresh_store();
    EXPECT_FALSE(store->load_app_settings(true));
    EXPECT_FALSE(store->stored_settings_unread());
    EXPECT_EQ(store->hive_failure().has_value(), c.reported);
    if (store->hive_failure()) {
      EXPECT_EQ(store->hive_failure()->file, hive);
      EXPECT_FALSE(store->hive_failure()->message.empty());
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(store->hive_failure()->kept_as)));
    }
    store->root().themingMode = 2;
    store->save_app_settings();
    auto next = fresh_store();
    EXPECT_TRUE(next->load_app_settings(true));
    EXPECT_EQ(next->root().themingMode, 2);
    EXPECT_FALSE(next->hive_failure());
  }
}

// The copy of a settings file that could not be read replaces a link planted at its name; the
// link's target is never written.
TEST_F(store_test, the_copy_of_an_unreadable_file_never_writes_through_a_link) {
  const std::string broken = R"({"version":1,"themingMode":1,"unknown":3})";
  const auto target = folder_ / "target";
  for (const bool external : {false, true}) {
    SCOPED_TRACE(external ? "external" : "portable");
    write_text(target, "kept");
    const auto file = external ? folder_ / "ext.qvxset" : program_ / "portable.qvxset";
    std::filesystem::remove(program_ / "portable.qvxset");
    write_text(file, broken);
    auto aside = file;
    aside += ".invalid";
    std::filesystem::create_symlink(target, aside);
    auto store = fresh_store();
    if (external) {
      store->root().locationType = location_external;
      store->root().externalFile = tess::utf8_to_utf16(file.string());
      store->save_app_settings();  // the pointer record
      write_text(file, broken);
      store = fresh_store();
    }
    EXPECT_TRUE(store->load_app_settings(false));
    ASSERT_TRUE(store->last_load_failure());
    store->save_app_settings();
    EXPECT_EQ(read_text(target), "kept");
    EXPECT_FALSE(std::filesystem::is_symlink(aside));
    EXPECT_EQ(read_text(aside), broken);
  }
}

// A full disk and a read-only configuration folder, each on a mount of its own: the settings
// read, a save fails naming the reason, and what was stored stays.
TEST_F(store_test, a_save_on_a_full_disk_or_in_a_read_only_folder_fails_and_keeps_the_settings) {
  const auto config = folder_ / "config";
  std::filesystem::create_directories(config);
  const std::string found = in_own_mount_namespace([&] {
    if (::mount("tmpfs", config.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
      return std::string("no tmpfs");
    store_->root().themingMode = 2;
    store_->save_app_settings();
    {
      // The rest of the disk filled, to the last byte.
      const tess::unique_fd filler(::open((config / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      const std::string block(4096, 'x');
      for (std::size_t size = block.size(); size > 0;)
        if (::write(filler.get(), block.data(), size) < 0) size /= 2;
    }
    // Each save fits in what is left of the hive's last page or fails naming the full disk;
    // what a fresh process reads is always the last save that succeeded.
    std::string out;
    std::u16string stored;
    DWORD last_error = 0;
    for (int round = 1; round <= 6; ++round) {
      auto store = fresh_store();
      store->load_app_settings(true);
      store->root().tempFolderOverride = u"/round" + std::u16string(std::size_t(round), u'x');
      store->root().set_item("big/lru", create_lru_component());
      last_error = 0;
      try {
        store->save_app_settings();
        stored = store->root().tempFolderOverride;
      } catch (const std::system_error& e) {
        last_error = DWORD(e.code().value());
      }
      if (last_error != 0 && last_error != ERROR_DISK_FULL)
        out += "error " + std::to_string(last_error) + " ";
      auto reread = fresh_store();
      if (!reread->load_app_settings(false) || reread->root().tempFolderOverride != stored)
        out += "lost in round " + std::to_string(round) + " ";
    }
    out += last_error == ERROR_DISK_FULL ? "full" : "never full";
    out += " | ";
    // The folder seen read-only elsewhere (as another process would find it): read with a lock
    // that needs no write access.
    const auto read_only_config = folder_ / "read-only";
    std::filesystem::create_directories(read_only_config);
    if (::mount(config.c_str(), read_only_config.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, read_only_config.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return out + "no read-only mount";
    setenv("XDG_CONFIG_HOME", read_only_config.c_str(), 1);
    auto read_only = fresh_store();
    out += read_only->load_app_settings(true) && read_only->root().tempFolderOverride == stored ? "read"
                                                                                                : "unread";
    read_only->root().themingMode = 1;
    try {
      read_only->save_app_settings();
      out += " saved";
    } catch (const std::system_error& e) {
      out += " " + std::to_string(e.code().value());
    }
    return out;
  });
  EXPECT_EQ(found, "full | read 5");
}
