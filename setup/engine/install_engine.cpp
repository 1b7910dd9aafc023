// The install engine's run.
#include "setup/engine/install_engine.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "quarn/error.hpp"
#include "setup/engine/file_io.hpp"
#include "setup/engine/install_journal.hpp"
#include "setup/engine/installation_error.hpp"
#include "setup/engine/message_box.hpp"
#include "setup/engine/operation_queues.hpp"
#include "setup/engine/os_version.hpp"
#include "setup/engine/other_products.hpp"
#include "setup/engine/package.hpp"
#include "setup/engine/pending_reboot.hpp"
#include "setup/engine/program_folder.hpp"
#include "setup/engine/protected_folders.hpp"

namespace fs = std::filesystem;

namespace setup {
namespace {

std::string first_log_line(const package& pkg) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d:%02d:%02d", utc.tm_mday, utc.tm_mon + 1,
                utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return std::string(stamp) + " >> " + tess::utf16_to_utf8(pkg.get_property(u"LongName", false)) + " >>\r\n";
}

// Writes the log (FF FE, UTF-16LE) to a fresh file of the journal folder's "logs"; empty, with
// `error` (an errno value) set, when it could not.
fs::path write_log_file(const fs::path& journal_folder, bool machine, const std::string& log, int& error) {
  const fs::path folder = journal_folder / "logs";
  std::error_code ec;
  fs::create_directories(folder, ec);
  GUID g;
  if (::getrandom(&g, sizeof g, 0) != ssize_t(sizeof g)) {
    error = errno;
    return {};
  }
  const fs::path file = folder / (tess::utf16_to_utf8(string_from_guid(g)) + ".txt");
  tess::unique_fd fd(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, machine ? 0644 : 0600));
  if (!fd) {
    error = ec ? ec.value() : errno;
    return {};
  }
  const std::u16string text = tess::utf8_to_utf16(log);
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += std::size_t(n);
    if (!ok) error = n < 0 ? errno : ENOSPC;
  }
  if (ok && !fd.close()) {
    ok = false;
    error = errno;
  }
  if (!ok) ::unlink(file.c_str());
  return ok ? file : fs::path();
}

// Where the log was written, or why it could not be.
std::u16string log_file_text(const fs::path& file, const fs::path& journal_folder, int error) {
  if (!file.empty()) return u"Setup Log file has been written to:\r\n\n" + file.u16string();
  return u"Setup could not write its log file into \"" + (journal_folder / "logs").u16string() + u"\": " +
         failure_text(hresult_from_errno(error));
}

// Runs the queue under the journal; what it made is added to the record of folders setup owns.
HRESULT run_queue(package& pkg, setup_ui& ui, const action_queue& queue, const fs::path& journal_folder,
                  const std::string& app_id, owned_folders& owned, engine_result& result,
                  const engine_options& options) {
  std::unique_ptr<install_journal> journal;
  const unsigned folder_mode = pkg.command_line().machine ? 0711 : 0700;
  if (HRESULT hr = install_journal::begin(journal_folder, app_id, result.log, journal, folder_mode);
      FAILED(hr))
    return hr;
  HRESULT hr = S_OK;
  try {
    hr = queue.execute(*journal, result.log, options.fail_before, &ui);
  } catch (...) {
    // A UI that went away (a worker's user side) cancels the run: it is rolled back now.
    hr = hresult_of(std::current_exception());
    result.log += "*** The run was cancelled\r\n";
  }
  const bool reboot = hr == S_FALSE;
  if (SUCCEEDED(hr)) {
    // The record of setup's folders changes with the run: committed or rolled back with it.
    // The user's own base folders made for the journal are setup's too.
    for (const std::string& path : journal->made_folders())
      if (is_home_base_folder(path)) owned.add(path);
    for (const std::string& path : journal->created()) owned.add(path);
    // A portable copy leaves no record in the home of the computer it was made on.
    if (!pkg.is_portable()) hr = owned.write(journal_folder, app_id, *journal);
  }
  if (SUCCEEDED(hr)) {
    // A commit that could not make the run durable leaves it to be rolled back now.
    hr = journal->commit(queue.after_commit(), result.log);
    if (SUCCEEDED(hr)) {
      if (!queue.after_commit().empty() && !pkg.is_portable()) owned.update(journal_folder, app_id);
      return reboot ? S_FALSE : hr;
    }
    if (journal->committed()) {
      // Final, with steps left in the journal: the next run takes them.
      result.unfinished_step = journal->unfinished_step();
      return hr;
    }
  }
  try {
    ui.set_status(u"Rolling back changes");
  } catch (...) {
    // Nobody to tell.
  }
  result.finished_by_rollback = journal->finishes_on_rollback();
  if (FAILED(journal->rollback(result.log)))
    result.rollback_incomplete = true;
  else if (result.finished_by_rollback)
    owned.update(journal_folder, app_id);  // what the finished run left, as its commit would record
  return hr;
}

HRESULT run(package& pkg, setup_ui& ui, engine_result& result, const engine_options& options) {
  setup_command_line& cmd = pkg.command_line();
  result.log += first_log_line(pkg);
  pkg.prepare_operation();
  if (!ui.owner_window()) cmd.no_owner_window = true;  // nobody to ask: removals run quietly
  if (cmd.operation < install || cmd.operation > remove_previous) return E_INVALIDARG;
  // Programs that could not start are no installation: refused before anything changes.
  if (cmd.operation != uninstall) {
    const fs::path folder = tess::utf16_to_utf8(pkg.get_property(u"INSTALLDIR", true));
    if (const std::u16string fault = program_folder_fault(folder); !fault.empty()) {
      show_message_box(
          nullptr,
          u"Setup cannot install into the folder \"" + folder.u16string() + u"\": " + fault +
              u". Install into a folder where programs can run (--prop INSTALLDIR=<folder>/), or "
              u"have the file system mounted without \"noexec\".",
          u"Setup Error", 0);
      result.installation_code = 4;
      return E_FAIL;
    }
  }
  const reboot_pending_check reboot_pending =
      options.reboot_pending ? options.reboot_pending : [](bool) { return reboot_pending_recorded(); };
  if (const int code = remove_listed_products(pkg, ui, result.log, reboot_pending); code != 0) {
    result.installation_code = code;
    return E_FAIL;
  }
  if (cmd.operation == remove_previous) {
    int code = removal_done;
    try {
      code = remove_previous_version(pkg, ui, result.log, true);
    } catch (const quarn::details::hresult_error&) {
      // Once more, allowed to ask the user.
      code = remove_previous_version(pkg, ui, result.log, false);
    }
    if (code != 0) {
      // Setup continues after a restart only when the uninstaller asked for one.
      if (code == 3 && options.continue_after_reboot) options.continue_after_reboot();
      result.installation_code = code;
      return E_FAIL;
    }
    cmd.operation = install;
  }
  if ((cmd.operation == install || cmd.operation == change_features) && cmd.silent) {
    const feature_state_list selection = ui.get_feature_selection();
    if (!selection.empty()) {
      std::vector<std::pair<GUID, std::uint8_t>> records;
      for (const feature_state& s : selection) {
        GUID g;
        static_assert(sizeof g == sizeof s.id);
        std::memcpy(&g, s.id.data(), sizeof g);
        records.emplace_back(g, s.state);
      }
      pkg.features().apply_selection(records);
    }
  }
  const std::string app_id = tess::utf16_to_utf8(pkg.get_property(u"AppID", false));
  const fs::path journal_folder = setup::journal_folder(cmd.machine != 0);
  // An interrupted earlier run is rolled back before the queue looks at the disk.
  if (HRESULT hr = recover_install_keeping_record(journal_folder, app_id, result.log); FAILED(hr)) return hr;
  owned_folders owned = owned_folders::read(journal_folder, app_id);
  action_queue queue;
  if (HRESULT hr = build_operation_queue(pkg, owned, queue); FAILED(hr)) return hr;
  ui.set_status(u"Preparing for install");
  // A failed extraction stops the run before anything changes; an uninstall goes on without
  // the package's scripts, unless there was no room for them, which it names instead.
  if (package_source* source = pkg.main_source()) {
    try {
      source->wait_extracted();
    } catch (const quarn::details::hresult_error& e) {
      constexpr HRESULT disk_full = HRESULT_FROM_WIN32(112);
      if (cmd.operation != uninstall || e.hresult() == disk_full) {
        result.log += "The package's archive could not be read\r\n";
        return e.hresult();
      }
      result.log += "The package copy could not be read; its registry scripts are skipped\r\n";
    }
  }
  char line[96];
  std::snprintf(line, sizeof line, "*** Starting. Type=%d, Mode=%u, Portable=%d, Transaction=0\r\n",
                cmd.operation, cmd.machine, int(cmd.portable));
  result.log += line;
  ui.allow_cancel(false);
  const HRESULT hr = run_queue(pkg, ui, queue, journal_folder, app_id, owned, result, options);
  if (SUCCEEDED(hr)) result.log += "*** Post-install actions (always succeed)\r\n";
  result.log += "*** Done\r\n";
  // An uninstall that ended finished, also by a rollback past its point of no return (a run whose
  // user side went away), leaves no empty folder of setup's behind; nor does a portable run.
  const bool finished = SUCCEEDED(hr) || (result.finished_by_rollback && !result.rollback_incomplete);
  if (finished && (cmd.operation == uninstall || cmd.portable))
    remove_empty_bookkeeping(journal_folder, cmd.machine != 0, owned);
  return hr;
}

}  // namespace

HRESULT hresult_of(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const quarn::details::hresult_error& h) {
    return h.hresult();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

void remove_empty_bookkeeping(const fs::path& journal_folder, bool machine, const owned_folders& owned) {
  if (::rmdir(journal_folder.c_str()) != 0 || machine) return;
  fs::path folder = journal_folder.parent_path();
  if (::rmdir(folder.c_str()) != 0) return;
  for (folder = folder.parent_path(); owned.contains(folder) && is_home_base_folder(folder);
       folder = folder.parent_path())
    if (::rmdir(folder.c_str()) != 0) return;
}

engine_result run_install_engine(package& pkg, setup_ui& ui, const engine_options& options) {
  engine_result result;
  try {
    result.hr = run(pkg, ui, result, options);
  } catch (const quarn::details::hresult_error& e) {
    result.hr = e.hresult();
  } catch (const std::bad_alloc&) {
    result.hr = E_OUTOFMEMORY;
  } catch (...) {
    result.hr = E_FAIL;
  }
  // A run whose UI went away (ERROR_CANCELLED) was stopped as by the user: nobody is left to
  // read its log.
  if (FAILED(result.hr) && result.installation_code == 0 && result.hr != E_ABORT &&
      result.hr != HRESULT_FROM_WIN32(ERROR_CANCELLED) && result.hr != file_in_use) {
    const setup_command_line& cmd = pkg.command_line();
    // A failure before any action has no action's error line of its own.
    if (result.log.find(">>> Error:") == std::string::npos)
      result.log += "\t>>> Error: " + tess::utf16_to_utf8(failure_text(result.hr)) + "\r\n";
    const fs::path folder = journal_folder(cmd.machine != 0);
    int log_error = 0;
    result.log_file = write_log_file(folder, cmd.machine != 0, result.log, log_error);
    const std::u16string log_text = log_file_text(result.log_file, folder, log_error);
    if (!result.unfinished_step.empty()) {
      // Said even to a silent run (its boxes are lines on standard error): the product is half
      // gone until a next run finishes it.
      show_message_box(nullptr,
                       u"Setup has made its changes but could not finish them: " +
                           tess::utf8_to_utf16(result.unfinished_step) + u" failed: " +
                           failure_text(result.hr) + u". Setup finishes them when it runs again. " + log_text,
                       u"Setup Error", 0);
    } else if (!cmd.silent || cmd.allow_error) {
      std::u16string text =
          result.rollback_incomplete
              ? u"Setup has encountered an error and could not roll back all performed actions; "
                u"it will finish the rollback when it runs again. "
          : result.finished_by_rollback
              ? u"Setup has encountered an error after the point where its changes could be undone, "
                u"and has finished them. "
              : u"Setup has encountered an error and rolled back performed actions. ";
      text += log_text;
      if (!result.log_file.empty()) text += u"\r\n\nPlease send the log file to us for assistance.";
      text += u"\r\n\nYou may also try running Setup again after restarting your computer.";
      show_message_box(nullptr, text, u"Setup Error", 0);
    }
  }
  if (SUCCEEDED(result.hr) && options.run_succeeded) options.run_succeeded();
  return result;
}

namespace {

quarn::details::future<> run_in_process(package& pkg, setup_ui& ui, engine_options options) {
  const engine_result result = run_install_engine(pkg, ui, options);
  if (result.installation_code != 0) throw installation_error(result.installation_code);
  if (FAILED(result.hr)) quarn::details::throw_hresult(result.hr);
  if (result.hr == reboot_required) {
    // This process is the user's own instance: the record goes where the user's next setup looks.
    write_pending_reboot(pkg.command_line().machine != 0);
    quarn::details::throw_hresult(reboot_required);
  }
  co_return;
}

}  // namespace

quarn::details::future<> run_engine_in_process(package& pkg, setup_ui& ui) {
  return run_in_process(pkg, ui, {});
}

std::function<quarn::details::future<>(package&, setup_ui&)> in_process_runner(engine_options options) {
  return
      [options = std::move(options)](package& pkg, setup_ui& ui) { return run_in_process(pkg, ui, options); };
}

}  // namespace setup
