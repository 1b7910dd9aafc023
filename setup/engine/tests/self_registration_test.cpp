// Self-registration: the module's first export is called with the stage, its answer is the
// action's, rollback calls it back with the inverse stage, and a reboot it asks for reaches the
// run's result; the record of a pending reboot names this boot.
#include "setup/engine/self_registration.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/private_folder.hpp"
#include "platform/base/utf.hpp"
#include "setup/engine/install_actions.hpp"
#include "setup/engine/pending_reboot.hpp"
#include "setup/engine/registry_key.hpp"
#include "setup/engine/tests/package_fixture.hpp"
#include "setup/engine/tests/recording_ui.hpp"

namespace fs = std::filesystem;

namespace {

// Runs self-registration against small test modules that log each call to the file named in
// TESS_SELFREG_LOG and answer with TESS_SELFREG_RESULT. The tests first call a module directly,
// then through an action queue, where a later failure triggers rollback and a reboot request has
// to survive to the end. run starts each queue with an empty log, and calls hands over the logged
// lines and clears them. The last test needs no module: it writes the pending reboot record and
// reads it back from the registry.
class SelfRegistration : public package_fixture {
 protected:
  void SetUp() override {
    // Comes first because calls_ is built from root_, which the base fixture provides.
    package_fixture::SetUp();
    calls_ = root_ / "calls.txt";
    ::setenv("TESS_SELFREG_LOG", calls_.c_str(), 1);
    ::unsetenv("TESS_SELFREG_RESULT");
  }
  void TearDown() override {
    ::unsetenv("TESS_SELFREG_LOG");
    ::unsetenv("TESS_SELFREG_RESULT");
    package_fixture::TearDown();
  }
  std::string calls() {
    std::ostringstream text;
    text << std::ifstream(calls_).rdbuf();
    // Removing the file makes each call return only the lines logged since the previous one. If no
    // module ran there is no file, and the result is an empty string.
    fs::remove(calls_);
    return text.str();
  }
  HRESULT run(const setup::action_queue& queue, setup::setup_ui* ui = nullptr) {
    log_.clear();
    return setup::run_install_queue(queue, root_ / "journals", "app", log_, setup::action_queue::no_failure,
                                    nullptr, ui);
  }

  fs::path calls_;
  std::string log_;
};

TEST_F(SelfRegistration, TheFirstExportIsCalledAndItsAnswerIsTheResult) {
  const fs::path other_class = root_ / "other-class.so";
  {
    // The header of a 32-bit shared object: a module of another architecture.
    std::string header(64, '\0');
    // The literal is split because E is a hex digit: written in one piece, the \x7f escape would
    // swallow it. The byte after the ELF magic, 1, marks the 32-bit class.
    header.replace(0, 7,
                   "\x7f"
                   "ELF\x01\x01\x01");
    // Offset 16 holds the object type, and 3 means a shared object; the upper byte of the field
    // stays zero.
    header[16] = 3;
    std::ofstream(other_class, std::ios::binary) << header;
  }
  struct module_case {
    const char* what;
    fs::path module;
    std::uint32_t stage;
    const char* result;  // the module's answer, or null
    HRESULT expected;
    std::string calls;
  };
  // A logged line gives the export, the stage, the folder, the name and the quiet flag. Every case
  // passes the name Main, so the "- -1" of the ex line comes from the export used, not from the
  // arguments.
  const module_case cases[] = {
      {"AutoInstallEx3 with the name and quiet", TESS_SELFREG_EX3_MODULE, 0, nullptr, S_OK,
       "ex3 0 /opt/x Main 1\n"},
      {"AutoInstallEx without a name", TESS_SELFREG_EX_MODULE, 2, nullptr, S_OK, "ex 2 /opt/x - -1\n"},
      {"the module's failure", TESS_SELFREG_EX3_MODULE, 1, "0x80004005", E_FAIL, "ex3 1 /opt/x Main 1\n"},
      {"no export", TESS_SELFREG_NONE_MODULE, 0, nullptr, E_INVALIDARG, ""},
      {"another architecture is skipped", other_class, 0, nullptr, S_OK, ""},
      {"a missing module", root_ / "missing.so", 0, nullptr, HRESULT_FROM_WIN32(126), ""},
  };
  for (const module_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null result must clear the variable, or the failure answer of an earlier case would carry
    // over into the next.
    if (c.result)
      ::setenv("TESS_SELFREG_RESULT", c.result, 1);
    else
      ::unsetenv("TESS_SELFREG_RESULT");
    recording_ui ui;
    EXPECT_EQ(setup::call_self_registration(c.module, u"/opt/x", u"Main", c.stage, &ui), c.expected);
    EXPECT_EQ(calls(), c.calls);
    // AutoInstallEx3's progress report switches the display to indeterminate.
    EXPECT_EQ(!ui.progress.empty() && ui.progress.back() == -1, c.calls.starts_with("ex3"));
  }
}

TEST_F(SelfRegistration, RollbackCallsTheModuleBackWithTheInverseStage) {
  // The inverse is 3 minus the stage: 0 is undone by 3, 1 by 2 and 3 by 0.
  for (std::uint32_t stage : {0u, 1u, 3u}) {
    SCOPED_TRACE(stage);
    setup::action_queue queue;
    queue.add(setup::self_register_action(TESS_SELFREG_EX3_MODULE, u"/opt/x", u"Main", stage, false));
    // The missing source makes this action fail after the module was called, which starts the
    // rollback.
    queue.add(setup::copy_file_action(root_ / "no-such-source", root_ / "target"));
    EXPECT_LT(run(queue), 0);
    // Exactly two lines in this order: the call itself, then the one that undoes it.
    EXPECT_EQ(calls(), "ex3 " + std::to_string(stage) + " /opt/x Main 1\nex3 " + std::to_string(3 - stage) +
                           " /opt/x Main 1\n");
    EXPECT_NE(log_.find("Self install file " + std::string(TESS_SELFREG_EX3_MODULE) +
                        ", action=" + std::to_string(stage) + "\r\n"),
              std::string::npos);
  }
}

TEST_F(SelfRegistration, ARebootTheModuleAsksForIsTheRunsResultAndPortableRunsCallNothing) {
  ::setenv("TESS_SELFREG_RESULT", "1", 1);
  setup::action_queue queue;
  queue.add(setup::self_register_action(TESS_SELFREG_EX3_MODULE, u"/opt/x", u"Main", 0, false));
  queue.add(setup::create_directory_action(root_ / "made"));
  // The module's answer 1 is S_FALSE, a success code, so the queue goes on to make the directory,
  // and the later S_OK does not replace it as the result.
  EXPECT_EQ(run(queue), S_FALSE);
  EXPECT_TRUE(fs::is_directory(root_ / "made"));
  EXPECT_EQ(calls(), "ex3 0 /opt/x Main 1\n");

  setup::action_queue portable;
  portable.add(setup::self_register_action(TESS_SELFREG_EX3_MODULE, u"/opt/x", u"Main", 0, true));
  // The module would still answer 1 here, so S_OK together with the empty call list shows that it
  // was never called.
  EXPECT_EQ(run(portable), S_OK);
  EXPECT_EQ(calls(), "");
}

TEST_F(SelfRegistration, ThePendingRebootRecordNamesThisBootPerUserAndPerMachine) {
  const auto boot = tess::boot_id();
  ASSERT_TRUE(boot);
  // The per-user pass has to come first: it expects no machine key, which the second pass creates.
  // The user key is written in both.
  for (const bool machine : {false, true}) {
    SCOPED_TRACE(machine);
    ASSERT_EQ(setup::write_pending_reboot(machine), S_OK);
    const struct {
      HKEY root;
      const char16_t* path;
      bool written;
    } places[] = {{HKEY_CURRENT_USER, u"Software\\QVX Software\\Ondrila2", true},
                  {HKEY_LOCAL_MACHINE, u"Software\\QVX Software\\Ondrila", machine}};
    for (const auto& place : places) {
      setup::registry_key key;
      ASSERT_EQ(key.open(place.root, place.path), place.written);
      if (!place.written) continue;
      const auto flag = key.number(u"PendingReboot");
      ASSERT_TRUE(flag);
      EXPECT_NE(*flag, 0u);
      // The stored id must equal the running system's, which ties the record to this boot and lets
      // a later one be told apart.
      EXPECT_EQ(key.text(u"PendingRebootBootId"), tess::utf8_to_utf16(*boot));
    }
  }
}

}  // namespace
