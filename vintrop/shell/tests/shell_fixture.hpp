// Shared by the shell tests: a program folder with package keys, the test extension library and
// packages of its classes; a settings store of the test's own; the process's service registry;
// and a main window over them, driven on the headless backend with the test clock.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "platform/window/headless.hpp"
#include "vintrop/components/package_writer.hpp"
#include "vintrop/components/tests/test_extension.hpp"
#include "vintrop/shell/message_loop.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"

namespace shell_test {

using test_extension::behaviour;
using vintrop::shell::main_window;

// Collects what the test extension's components log (answered through the main window's
// aggregated objects).
class log_object : public vorn::com::details::object<log_object, test_extension::ITestLog> {
 public:
  void write(const char* line) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::string joined() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& l : lines_) out += (out.empty() ? "" : ", ") + l;
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline const vintrop::package_key_set& keys() {
  static const vintrop::package_key_set k = vintrop::generate_package_keys();
  return k;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct shell_fixture : ::testing::Test {
  tess::headless::driven_clock clock;
  vorn::com::details::value_on_stack<vorn::services::ServicesImpl> services;
  std::filesystem::path folder;
  vorn::settings::settings_store store;
  vorn::com::details::com_ptr<log_object> log = vorn::com::details::make_value<log_object>();
  main_window* window = nullptr;
  std::unique_ptr<vintrop::shell::main_loop> loop;

  void SetUp() override {
    tess::headless::reset();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = std::filesystem::temp_directory_path() /
             ("vintrop_shell_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "config");
    tess::set_environment_variable("XDG_CONFIG_HOME", (folder / "config").string());
    vorn::services::process_services = &services;
    store.root() = vorn::settings::root_component();
    store.configure(u"Shell Test " + tess::utf8_to_utf16(info->name()), {1, 0, 0, 0}, folder);
    store.root().locationType = vorn::settings::location_portable;
  }
  void TearDown() override {
    if (window && window->hwnd()) DestroyWindow(window->hwnd());
    drain_quit();
    loop.reset();
    if (window) window->Release();
    vorn::services::process_services = nullptr;
    std::filesystem::remove_all(folder);
  }

  static void drain_quit() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }

  // Category-2 classes of the test extension in one package; class i depends on class i-1.
  void add_components(const std::vector<behaviour>& kinds, bool last_required = false) {
    write_bytes(folder / "verify.key", keys().verify);
    write_bytes(folder / "decrypt.key", keys().decrypt);
    // Replaced by a rename, never rewritten in place: a loaded module stays mapped.
    std::filesystem::copy_file(TESS_TEST_EXTENSION, folder / "vintrop_test_extension.so.new",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(folder / "vintrop_test_extension.so.new", folder / "vintrop_test_extension.so");
    std::vector<vintrop::class_desc> classes;
    for (std::uint8_t i = 0; i < kinds.size(); ++i) {
      vintrop::class_desc desc;
      desc.clsid = test_extension::class_id(i, kinds[i]);
      desc.category = 2;
      desc.version = 1;
      desc.name_hash = 100 + i;
      if (i > 0) desc.dependencies = {std::uint32_t(99 + i)};
      classes.push_back(desc);
    }
    classes.back().required = last_required;
    write_bytes(folder / "components.cdxv2",
                vintrop::build_package(vintrop::encode_package_payload("vintrop_test_extension", 0, classes),
                                       keys().decrypt, keys().sign));
  }

  main_window* make_window(std::vector<std::u16string> arguments = {u"zentrad"}) {
    window = main_window::create({folder, std::move(arguments), &store, nullptr, nullptr, {}});
    window->AddRef();
    window->Add(log->primary_unknown());
    return window;
  }
  // Creates the window (start-up runs inside) and its loop.
  void open(std::vector<std::u16string> arguments = {u"zentrad"}) {
    make_window(std::move(arguments));
    loop = std::make_unique<vintrop::shell::main_loop>(*window, nullptr);
  }
  bool pump() { return loop->pump(); }
};

}  // namespace shell_test
