// brellow, the crash reporter: started by a crashing program through the crash hand-off, it
// dumps the crashed process, packs the dump into a cabinet while it asks the user, and keeps
// the user's choice for the next crash.
//
//   brellow READY DATA SECTION "<display name>" "<key name>"
//   brellow --upload {JOBGUID}      the detached uploader of one job
//
// Without an upload address the dump is kept in the state folder (the newest few of them) and
// the user told where.
// Exit codes: 1 bad arguments or hand-off, 2 no job store, 3 the question or the notice failed
// (a kept dump is then named on standard error or the terminal), else 0.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "brellow/question/upload_question.hpp"
#include "brellow/report/background_packing.hpp"
#include "brellow/report/crash_dump.hpp"
#include "brellow/report/kept_dumps.hpp"
#include "brellow/report/reporter_handoff.hpp"
#include "brellow/report/state_folder.hpp"
#include "brellow/report/stored_choice.hpp"
#include "brellow/report/upload_address.hpp"
#include "brellow/upload/pending_uploads.hpp"
#include "brellow/upload/upload_job.hpp"
#include "platform/base/child_signals.hpp"
#include "platform/base/environment.hpp"
#include "platform/base/root_environment.hpp"
#include "platform/base/user_folders.hpp"
#include "platform/base/utf.hpp"

namespace {

using namespace brellow::report;

// Without a display nobody can answer: the question fails.
std::optional<brellow::question::upload_answer> ask_user(const std::u16string& display_name) {
  if (!brellow::question::display_available()) return std::nullopt;
  return brellow::question::show_upload_question(display_name);
}

void remove_file(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

std::filesystem::path this_program() {
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/self/exe", ignored);
}

bool job_store_usable() {
  std::error_code error;
  std::filesystem::create_directories(brellow::upload::job_folder(), error);
  return !error && std::filesystem::is_directory(brellow::upload::job_folder(), error);
}

// Sets "done" on the hand-off once: after the dump, or when the run ends before it.
class done_signal {
 public:
  explicit done_signal(const reporter_handoff& handoff) : handoff_(handoff) {}
  ~done_signal() { set(); }
  void set() {
    if (!set_) handoff_.signal();
    set_ = true;
  }

 private:
  const reporter_handoff& handoff_;
  bool set_ = false;
};

// The build's upload address; the reporter's test build also takes one from its environment.
std::optional<std::string> configured_upload_address() {
#ifdef TESS_BRELLOW_TEST_BUILD
  if (const auto set = tess::get_environment_variable("TESS_BRELLOW_UPLOAD_URL"))
    return upload_base_address(*set, tess::get_environment_variable("TESS_ALLOW_LOOPBACK_HTTP") == "1");
#endif
  return upload_base_address();
}

// With no upload address nothing is offered for sending: the dump is kept in the state folder,
// beside the newest few of earlier runs, and the user is told where it is.
int keep_dump(const crash_description& crash, const std::u16string& display_name, done_signal& done) {
  const auto folder = kept_dump_folder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  const bool usable = std::filesystem::is_directory(folder, error);
  const auto dump = usable ? write_crash_dump(crash, folder) : std::filesystem::path();
  done.set();
  if (usable) prune_kept_dumps(folder, dump);
  if (dump.empty()) return 0;
  if (brellow::question::display_available() &&
      brellow::question::show_kept_dump_notice(display_name, tess::utf8_to_utf16(dump.string())))
    return 0;
  // No window could say it: the terminal (or standard error) does.
  tell_where_dump_is_kept(display_name, dump);
  return 3;
}

int report(const reporter_handoff& handoff, const std::u16string& display_name,
           const std::u16string& key_name) {
  done_signal done(handoff);
  if (handoff.wait_for_data(std::chrono::milliseconds(60000)) != reporter_handoff::wait_result::data)
    return 0;
  const auto crash = handoff.read_description();
  if (!crash) return 1;
  if (!job_store_usable()) return 2;
  const auto folder = tess::temp_folder_variable().value_or("/tmp");
  // Without the product key there is no stored choice and no list of pending uploads.
  const auto key = product_key::open(key_name);
  if (key) brellow::upload::cleanup_pending_uploads(*key, folder, this_program());

  const std::uint32_t mode = key ? key->upload_mode() : 0;
  if (key && !crash->send_without_asking && holds_off(mode, key->until_seconds(), now_100ns())) return 0;

  const auto address = configured_upload_address();
  if (!address) return keep_dump(*crash, display_name, done);
  const auto dump = write_crash_dump(*crash, folder);
  // The crashed process's threads run again: it may end now.
  done.set();
  if (dump.empty()) return 0;

  const auto cabinet = folder / (new_guid_text() + ".cab");
  int exit_code = 0;
  {
    background_packing packing(dump, cabinet);
    bool send = false;
    if (mode == static_cast<std::uint32_t>(upload_mode::send) || crash->send_without_asking) {
      send = true;
    } else if (const auto choice = ask_user(display_name)) {
      if (key) {
        key->store_upload_mode(choice->next_time);
        if (choice->next_time == static_cast<std::uint32_t>(upload_mode::never))
          key->store_until_seconds((now_100ns() + never_period_100ns) / 10'000'000);
      }
      send = choice->send;
    } else {
      exit_code = 3;
    }
    if (send && packing.wait() && key) {
      brellow::upload::start_upload(*key, *address, cabinet, this_program());
    } else {
      // Not sent, or no key to list the job in: no cabinet stays behind.
      packing.cancel();
      packing.wait();
      remove_file(cabinet);
    }
  }
  remove_file(dump);
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  tess::start_root_environment();
  // Standard error is the crashed program's: a line for a reader that has gone fails there
  // instead of ending the reporter.
  tess::ignore_broken_pipes();
#ifdef TESS_BRELLOW_TEST_BUILD
  {
    brellow::upload::upload_test_settings settings;
    if (const auto ca = tess::get_environment_variable("TESS_CA_FILE")) settings.ca_file = *ca;
    if (const auto delay = tess::get_environment_variable("TESS_BRELLOW_BACKOFF_MS"))
      settings.back_off = std::chrono::milliseconds(std::atol(delay->c_str()));
    brellow::upload::set_upload_test_settings(std::move(settings));
  }
#endif
  if (argc == 3 && std::string_view(argv[1]) == "--upload") {
    brellow::upload::run_upload(argv[2]);
    return 0;
  }
  if (argc != 6) return 1;
  const auto handoff = reporter_handoff::adopt(argv[1], argv[2], argv[3]);
  if (!handoff) return 1;
  handoff->signal();
  return report(*handoff, tess::utf8_to_utf16(argv[4]), tess::utf8_to_utf16(argv[5]));
}
