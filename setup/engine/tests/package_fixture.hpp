// A package folder, registry hives and a runtime folder of their own for each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/base/mutex.hpp"
#include "platform/base/private_folder.hpp"
#include "platform/base/utf.hpp"
#include "platform/registry/hive_location.hpp"
#include "platform/registry/registry.hpp"
#include "setup/engine/named_mutexes.hpp"
#include "setup/engine/version.hpp"

class package_fixture : public ::testing::Test {
 protected:
  static constexpr const char* app_id = "{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}";

  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "tess-pkg-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    for (const char* d : {"pkg", "config", "data", "state", "runtime"})
      std::filesystem::create_directory(root_ / d);
    ::chmod((root_ / "runtime").c_str(), 0700);  // a runtime folder counts only when it is private
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    tess::registry::set_machine_root(root_ / "machine");
    // Machine-wide mutexes of this test and the programs it starts only: another setup on the
    // machine is not seen.
    std::filesystem::create_directory(root_ / "shm");
    ::chmod((root_ / "shm").c_str(), 01777);
    tess::set_mutex_folders_for_testing((root_ / "shm").c_str(), nullptr);
    ::setenv("TESS_GLOBAL_MUTEX_FOLDER", (root_ / "shm").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TESS_GLOBAL_MUTEX_FOLDER");
    tess::set_mutex_folders_for_testing(nullptr, nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // The environment of the setup programs a test starts: this test's machine hive, the display
  // ("headless" or "x11") and a session hook that records in session.txt instead of ending the
  // session.
  void set_program_environment(const char* display) const {
    ::setenv("TESSALINE_MACHINE_ROOT", (root_ / "machine").c_str(), 1);
    ::setenv("TESS_DISPLAY", display, 1);
    ::setenv("TESS_SESSION_HOOK", ("record:" + (root_ / "session.txt").string()).c_str(), 1);
  }

  // Holds the lock of a running setup, as another instance does, while the result lives.
  static std::unique_ptr<setup::named_mutex_holder> hold_setup_instance() {
    bool held_elsewhere = false;
    return setup::try_hold_named_mutex(u"Global\\Ondrla_Running_{EFD1CC5A-81C8-4BD5-95BB-79A1A53D87B4}",
                                       held_elsewhere);
  }

  // config.ini of a package of version 2.1.0.17 with `extra` lines in [Configuration].
  // `prefix` comes first: its keys win over the same keys further down.
  void write_config(const std::string& extra = {}, const std::string& more_sections = {},
                    const std::string& prefix = {}) {
    std::ofstream(root_ / "pkg" / "config.ini")
        << prefix << "[Configuration]\nSourceID={5B1D1C77-3B7F-4E55-9B4A-4A7B5A2B1C01}\nAppID=" << app_id
        << "\nMAJOR=2\nMINOR=1\nREVISION=0\nBUILD=17\nLongName=Sample\n"
           "INSTALLDIR_USER=$(LOCALAPPDATA)qvx-software\\Sample\\\n"
           "INSTALLDIR_MACHINE=$(PROGRAMFILES)qvx-software\\Sample\\\n"
        << extra
        << "\n[General]\ncomponents=main,old\nfeaturesets=1\n"
           "[Component_main]\nf1=bin?tool*1*appid={X}\nl1=alias*$(INSTALLDIR)tool\nd1=data*1\nversion=2.1.0."
           "17\n"
           "[Component_old]\nplatform=x86\n"
           "[Feature_root]\ncomponents=main,old\nchildren=Docs,NoId\n"
           "[Feature_Docs]\nid={9E5F0D2B-6A1C-4C3E-8F7A-1B2C3D4E5F60}\nselected=1\naddifmissing=1\n"
           "[Feature_NoId]\ndescription=skipped\n"
           "[FeatureSet_1]\nname=Minimal\ndisable={9E5F0D2B-6A1C-4C3E-8F7A-1B2C3D4E5F60},garbage\n"
        << more_sections;
  }

  // An installed copy of `version` recorded under `root`.
  void seed_installed(HKEY root, setup::version_t version,
                      const std::u16string& id = tess::utf8_to_utf16(app_id)) {
    HKEY key = nullptr;
    const std::u16string path = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + id;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    const std::uint64_t packed = version.packed();
    RegSetValueExW(key, u"QVX Setup Prop: VERSION", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&packed), 8);
    const std::u16string dir = u"/srv/where-it-was/";
    RegSetValueExW(key, u"QVX Setup Prop: INSTALLDIR", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                   DWORD(dir.size() * 2 + 2));
    RegCloseKey(key);
  }

  // Shell lines that run a registry script with `setuphost` in this test's hives.
  std::string registry_script_lines(const std::string& setuphost, const std::string& name,
                                    const std::string& script, bool unregister = false) const {
    const std::filesystem::path file = root_ / (name + ".rgs");
    std::ofstream(file) << script;
    return "TESSALINE_MACHINE_ROOT='" + (root_ / "machine").string() + "' '" + setuphost + "' reg " +
           (unregister ? "--unregister '" : "'") + file.string() + "' >/dev/null\n";
  }
  // ... that remove the Uninstall entry `id` under `root` ("HKCU" or "HKLM").
  std::string remove_entry_lines(const std::string& setuphost, const std::string& root,
                                 const std::string& id) const {
    return registry_script_lines(
        setuphost, "remove-" + root + "-" + id,
        root +
            " { NoRemove Software { NoRemove Microsoft { NoRemove Windows { NoRemove "
            "CurrentVersion { NoRemove Uninstall { ForceRemove '" +
            id + "' } } } } } }",
        true);
  }
  // ... that record a reboot pending in this boot, as a setup that needed one leaves it.
  std::string pending_reboot_lines(const std::string& setuphost) const {
    return registry_script_lines(setuphost, "pending",
                                 "HKCU { NoRemove Software { NoRemove 'QVX Software' { Ondrila2 { val "
                                 "PendingReboot = d 1 val PendingRebootBootId = s '" +
                                     *tess::boot_id() + "' } } } }");
  }

  std::filesystem::path root_;
};
