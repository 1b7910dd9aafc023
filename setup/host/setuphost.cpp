// setuphost: runs pieces of the installer engine from the command line, one result a line
// (UTF-8). Exit 0, or 1 with "error 0xHHHHHHHH".
//
//   setuphost expand [--path] TEXT [NAME=VALUE...]   TEXT with the properties expanded
//   setuphost version TEXT                           the version as a.b.c.d
//   setuphost ini FILE                               sections and their keys, sorted
//   setuphost load PKGDIR [setup options]            the loading's decisions and properties
//   setuphost extract ARCHIVE DIR                    each file written, or the error
//   setuphost pack PROGRAM PKGDIR OUT                PROGRAM with the package appended
//   setuphost recover APPID [--machine]              rolls back an interrupted run: what it
//                                                    restored, or "none"
//   setuphost run PKGDIR [setup options] [--fail-at N]
//                                                    runs the operation silently: the status
//                                                    and detail lines the UI would show; exits
//                                                    as setup does: 3 when a reboot is needed,
//                                                    the code a removal of another product
//                                                    ended the run with
//   setuphost reg [--unregister] SCRIPT [NAME=VALUE...]
//                                                    runs a registry script: the keys and values
//                                                    left under the keys it names, sorted
//   setuphost entry APPID [--machine]                the Uninstall entry's values, sorted
//   setuphost rpc-serve [--record]                   serves the UI side of the worker
//                                                    connection on standard input and output,
//                                                    answering as the silent UI; --record
//                                                    prints each call ("NAME ARGS") on stderr
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/base/child_signals.hpp"
#include "platform/base/root_environment.hpp"
#include "platform/base/utf.hpp"
#include "quarn/error.hpp"
#include "setup/engine/archive.hpp"
#include "setup/engine/ini_file.hpp"
#include "setup/engine/install_engine.hpp"
#include "setup/engine/install_journal.hpp"
#include "setup/engine/package.hpp"
#include "setup/engine/payload.hpp"
#include "setup/engine/properties.hpp"
#include "setup/engine/registry_script.hpp"
#include "setup/engine/rpc_endpoint.hpp"
#include "setup/engine/ui_server.hpp"
#include "setup/engine/uninstall_entry.hpp"
#include "setup/engine/version.hpp"

namespace {

using tess::utf16_to_utf8;
using tess::utf8_to_utf16;

// Prints on standard output, among the results, and returns the exit code, so that a command can
// end with "return fail(hr)".
int fail(HRESULT hr) {
  std::printf("error 0x%08X\n", unsigned(hr));
  return 1;
}

// Exit code 2 and standard error keep a wrong call apart from an engine error, which fail reports
// with 1 on standard output.
int usage() {
  std::fprintf(stderr,
               "usage: setuphost expand [--path] TEXT [NAME=VALUE...] | version TEXT | ini FILE |\n"
               "       load PKGDIR [setup options] | extract ARCHIVE DIR | pack PROGRAM PKGDIR OUT |\n"
               "       recover APPID [--machine] | run PKGDIR [setup options] [--fail-at N] |\n"
               "       reg [--unregister] SCRIPT [NAME=VALUE...] | entry APPID [--machine] |\n"
               "       rpc-serve [--record]\n");
  return 2;
}

// The option counts only as the first argument. All assignments are read before anything is
// printed, so a malformed one gives the usage text alone.
int expand(int argc, char** argv) {
  int i = 2;
  bool path = false;
  if (i < argc && std::strcmp(argv[i], "--path") == 0) {
    path = true;
    ++i;
  }
  if (i >= argc) return usage();
  const std::u16string text = utf8_to_utf16(argv[i++]);
  setup::property_map map;
  for (; i < argc; ++i) {
    const std::string item = argv[i];
    // Splits at the first equals sign, so A=b=c sets A to "b=c" and A= sets it to an empty text.
    const auto eq = item.find('=');
    if (eq == std::string::npos) return usage();
    // The name goes through property_name to become the map's key. When a key comes twice, the
    // later value replaces the earlier one.
    map[setup::property_name(utf8_to_utf16(item.substr(0, eq)))] = utf8_to_utf16(item.substr(eq + 1));
  }
  std::printf("%s\n", utf16_to_utf8(setup::expand_properties(map, text, path)).c_str());
  return 0;
}

int ini(const char* file) {
  const auto config = setup::ini_file::read(file);
  // Nothing is sorted here: the output has the order in which the two containers are walked.
  for (const auto& [name, section] : config.sections()) {
    std::printf("[%s]\n", utf16_to_utf8(name).c_str());
    for (const auto& [key, value] : section.values())
      std::printf("%s=%s\n", utf16_to_utf8(key).c_str(), utf16_to_utf8(value).c_str());
  }
  return 0;
}

// Only S_OK is shown as ok; any other code is printed in hexadecimal, even one that counts as a
// success.
void print_state(const char* name, const setup::loading_state& state) {
  const auto r = state.result();
  if (!r) return;  // never reached (the icon of a silent run)
  if (*r == S_OK)
    std::printf("state %s ok\n", name);
  else
    std::printf("state %s 0x%08X\n", name, unsigned(*r));
}

// Joins the arguments into one line again, because the parser takes a whole command line, with
// "setup" in the place of the program name.
setup::parse_result parse_options(const std::vector<std::string>& options) {
  std::u16string line = u"setup";
  for (const std::string& option : options) {
    const std::u16string a = utf8_to_utf16(option);
    // An option with a blank, or an empty one, is put in quotes so that it stays one word: a b
    // becomes "a b". Others are added unchanged, so quotes that such an option holds itself reach
    // the parser.
    line += a.find(u' ') == std::u16string::npos && !a.empty() ? u" " + a : u" \"" + a + u"\"";
  }
  return setup::parse_setup_command_line(line);
}

// Shows how far the loading came. A failure is therefore kept while the states and properties are
// printed, and its error line comes last.
int load(int argc, char** argv) {
  auto parsed = parse_options(std::vector<std::string>(argv + 3, argv + argc));
  if (parsed.syntax_error) std::fprintf(stderr, "Setup: Invalid command line syntax ignored.\n");
  HRESULT hr = S_OK;
  auto& cmd = parsed.record;
  setup::package pkg(cmd);
  try {
    pkg.load_now(argv[2], false);
  } catch (const quarn::details::hresult_error& e) {
    hr = e.hresult();
  }
  HRESULT extracted = S_OK;
  // The extraction is waited for only after a successful load and only when the source is not
  // deferred. Its failure is printed as a state and leaves the exit code alone.
  if (hr == S_OK && pkg.main_source() && !pkg.main_source()->deferred()) {
    try {
      pkg.main_source()->wait_extracted();
    } catch (const quarn::details::hresult_error& e) {
      extracted = e.hresult();
    }
  }
  std::printf("operation %d\nmachine %u\nall_users_only %d\nincompatible_product %s\n", cmd.operation,
              cmd.machine, int(cmd.all_users_only), utf16_to_utf8(cmd.incompatible_product).c_str());
  print_state("config_loaded", pkg.config_loaded);
  print_state("checks_done", pkg.checks_done);
  print_state("icon_loaded", pkg.icon_loaded);
  print_state("fully_loaded", pkg.fully_loaded);
  // The same condition as for the wait above; without it, an extraction nobody waited for would be
  // printed as ok. Change the two together.
  if (hr == S_OK && pkg.main_source() && !pkg.main_source()->deferred()) {
    if (extracted == S_OK)
      std::printf("state extraction ok\n");
    else
      std::printf("state extraction 0x%08X\n", unsigned(extracted));
  }
  for (const auto& [name, value] : pkg.properties()) {
    // Folders of this run (temporary and per-user) vary from run to run.
    std::printf("property %s=%s\n", utf16_to_utf8(name).c_str(), utf16_to_utf8(value).c_str());
  }
  return hr == S_OK ? 0 : fail(hr);
}

int extract(const char* archive, const char* folder) {
  const auto result = setup::extract_7z_archive(archive, folder);
  // On failure only the error is printed, even when result.written holds names.
  if (result.hr < 0) return fail(result.hr);
  for (const auto& name : result.written) std::printf("%s\n", name.c_str());
  return 0;
}

// Prints the log of the rollback line by line, also when the recovery fails, and then the outcome.
int recover(const char* app_id, bool machine) {
  std::string log;
  const HRESULT hr = setup::recover_install(setup::journal_folder(machine), app_id, log);
  // Splits the log at CR LF. For "a\r\nb" it prints a, moves start to 3, finds no further break
  // and prints b. A break at the very end adds no empty line. Without a break, end - start is a
  // huge count, which substr cuts to the rest of the text.
  for (std::size_t start = 0; start < log.size();) {
    const std::size_t end = log.find("\r\n", start);
    std::printf("%s\n", log.substr(start, end - start).c_str());
    start = end == std::string::npos ? log.size() : end + 2;
  }
  // S_FALSE is a success code, so this case still exits with 0.
  if (hr == S_FALSE) std::printf("none\n");
  return FAILED(hr) ? fail(hr) : 0;
}

// The silent UI that prints what a window would show.
class printing_ui final : public setup::setup_ui {
 public:
  // Progress, cancelling and restarts print nothing, so the output holds only the status and
  // detail lines.
  void set_progress_range(int) override {}
  bool set_progress(int) override { return true; }
  void set_status(std::u16string_view text) override {
    std::printf("status %s\n", utf16_to_utf8(text).c_str());
  }
  void allow_cancel(bool) override {}
  void set_action_status(std::u16string_view text) override {
    std::printf("detail %s\n", utf16_to_utf8(text).c_str());
  }
  HWND owner_window() override { return nullptr; }
  setup::feature_state_list get_feature_selection() override { return {}; }
  bool add_file_in_use(std::u16string_view) override { return false; }
  bool resolve_files_in_use() override { return false; }
  void restart_applications() override {}
  // Left to null_ui, so that this class need not make the future itself.
  quarn::details::future<setup::string_pair_list> get_properties() override {
    return fallback_.get_properties();
  }

 private:
  setup::null_ui fallback_;
};

// Takes its own option out of the arguments, loads the package, settles the operation and runs the
// engine with the printing UI. Each stage returns at its first failure, so the engine starts only
// when loading and checks have succeeded.
int run(int argc, char** argv) {
  std::vector<std::string> options;
  setup::engine_options engine;
  for (int i = 3; i < argc; ++i) {
    // As the last argument, without a number, the option is not taken here and goes on to the
    // setup parser.
    if (std::strcmp(argv[i], "--fail-at") == 0 && i + 1 < argc) {
      const long n = std::strtol(argv[++i], nullptr, 10);
      // Text that is not a number reads as 0 and is refused here too.
      if (n < 1) return usage();
      // The command counts from 1 and the engine's field from 0: --fail-at 1 sets it to 0. The
      // test above keeps the subtraction from going below zero.
      engine.fail_before = std::size_t(n - 1);
      continue;
    }
    options.emplace_back(argv[i]);
  }
  auto parsed = parse_options(options);
  if (parsed.syntax_error) std::fprintf(stderr, "Setup: Invalid command line syntax ignored.\n");
  auto& cmd = parsed.record;
  // Set after parsing and before the package is made, so the run is silent whatever the options
  // say.
  cmd.silent = true;
  setup::package pkg(cmd);
  try {
    pkg.load_now(argv[2], false);
  } catch (const quarn::details::hresult_error& e) {
    return fail(e.hresult());
  }
  // The wait comes first, so that result() holds a value when it is dereferenced. The checks are
  // looked at only once the configuration has loaded.
  if (pkg.config_loaded.wait() < 0) return fail(*pkg.config_loaded.result());
  if (pkg.checks_done.wait() < 0) return fail(*pkg.checks_done.result());
  // A type other than 0 takes the place of the operation, but only if the package agrees with it;
  // otherwise the run ends before the engine starts.
  if (cmd.type != 0) {
    if (!pkg.type_agrees(cmd.type)) return fail(E_INVALIDARG);
    cmd.operation = cmd.type;
  }
  // The comparison relies on the order of the enumerators: every value from os_unsupported upwards
  // is refused, so a new operation that can be run must come before it.
  if (cmd.operation == setup::newer_installed || cmd.operation >= setup::os_unsupported) {
    std::printf("operation %d\n", cmd.operation);
    return fail(E_INVALIDARG);
  }
  printing_ui ui;
  const auto result = setup::run_install_engine(pkg, ui, engine);
  if (FAILED(result.hr)) {
    // The log goes to standard error, apart from the result lines on standard output.
    std::fputs(result.log.c_str(), stderr);
    if (result.rollback_incomplete) std::printf("rollback incomplete\n");
    // This code becomes the exit code as it is, and no error line is printed; other failures go
    // through fail and exit with 1.
    if (result.installation_code != 0) {
      std::printf("installation %d\n", result.installation_code);
      return result.installation_code;
    }
    return fail(result.hr);
  }
  // Failures have returned above, so reboot_required is a success code: "done" is printed in this
  // case too, and only the exit code differs.
  const bool reboot = result.hr == setup::reboot_required;
  if (reboot) std::printf("reboot required\n");
  std::printf("done\n");
  return reboot ? 3 : 0;
}

// Every key and value under `root`\`path`, one a line.
void dump_key(HKEY root, const std::u16string& path, std::vector<std::string>& lines) {
  HKEY key = nullptr;
  // A missing key adds no lines, as after a script has removed it.
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != 0) return;
  // Only the two roots that reg passes are told apart; any handle other than HKEY_LOCAL_MACHINE is
  // labelled HKCU.
  const std::string name = (root == HKEY_LOCAL_MACHINE ? "HKLM\\" : "HKCU\\") + utf16_to_utf8(path);
  lines.push_back(name);
  for (DWORD i = 0;; ++i) {
    std::u16string value(REG_MAX_VALUE_NAME + 1, u'\0');
    DWORD length = DWORD(value.size()), type = 0, size = 0;
    // Asks for the name, type and size only; the data is read below, once the buffer has that
    // size.
    if (RegEnumValueW(key, i, value.data(), &length, nullptr, &type, nullptr, &size) != 0) break;
    value.resize(length);
    std::string data(size, '\0');
    RegQueryValueExW(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    data.resize(size);
    std::string text;
    if (type == REG_SZ) {
      std::u16string wide(data.size() / 2, u'\0');
      std::memcpy(wide.data(), data.data(), wide.size() * 2);
      // The letter gives the type: a text x shows as "s x" and a DWORD of 5 as "d 5". For other
      // types only the type number is shown.
      text = "s " + utf16_to_utf8(wide);
    } else if (type == REG_DWORD && data.size() == 4) {
      std::uint32_t n;
      std::memcpy(&n, data.data(), 4);
      text = "d " + std::to_string(n);
    } else {
      text = "type " + std::to_string(type);
    }
    // A key's unnamed value is shown as @, for example "HKCU\Software\X : @ = d 5".
    lines.push_back(name + " : " + (value.empty() ? std::string("@") : utf16_to_utf8(value)) + " = " + text);
  }
  // The names are collected and the key is closed before going deeper, so the recursion holds one
  // open key at a time, however deep the tree is.
  std::vector<std::u16string> subs;
  for (DWORD i = 0;; ++i) {
    std::u16string sub(REG_MAX_KEY_NAME + 1, u'\0');
    DWORD length = DWORD(sub.size());
    if (RegEnumKeyExW(key, i, sub.data(), &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
    sub.resize(length);
    subs.push_back(sub);
  }
  RegCloseKey(key);
  for (const auto& sub : subs) dump_key(root, path + u"\\" + sub, lines);
}

// Runs the script first and then lists what the registry holds under the keys it names, so the
// output shows the effect and not the script's intent.
int reg(int argc, char** argv) {
  int i = 2;
  bool do_register = true;
  if (i < argc && std::strcmp(argv[i], "--unregister") == 0) {
    do_register = false;
    ++i;
  }
  if (i >= argc) return usage();
  const char* script = argv[i++];
  setup::rgs_context context;
  for (; i < argc; ++i) {
    const std::string item = argv[i];
    const auto eq = item.find('=');
    if (eq == std::string::npos) return usage();
    context.variables.emplace_back(utf8_to_utf16(item.substr(0, eq)), utf8_to_utf16(item.substr(eq + 1)));
  }
  setup::rgs_parse_result parsed;
  // The result is kept until the end: after a failed run the keys are still listed, and the error
  // line follows them.
  const HRESULT hr = setup::run_registry_script_file(script, do_register, context, &parsed);
  // A script that does not parse is reported by what was expected and where, with exit code 1 and
  // no error code.
  if (!parsed.expected.empty()) {
    std::printf("expectation %s at %zu\n", parsed.expected.c_str(), parsed.position);
    return 1;
  }
  // The keys the script names below its roots, as they are now.
  std::vector<std::string> lines;
  for (const auto& top : parsed.entries) {
    // Each root gets a handle and a path prefix. HKCR is looked up as Software\Classes under the
    // current user: a key Foo there is listed as HKCU\Software\Classes\Foo. An unknown root ends
    // the loop, but the keys of the roots before it are still printed.
    HKEY root = HKEY_CURRENT_USER;
    std::u16string base;
    if (top.name == u"HKLM" || top.name == u"HKEY_LOCAL_MACHINE") {
      root = HKEY_LOCAL_MACHINE;
    } else if (top.name == u"HKCR" || top.name == u"HKEY_CLASSES_ROOT") {
      base = u"Software\\Classes\\";
    } else if (top.name != u"HKCU" && top.name != u"HKEY_CURRENT_USER") {
      break;
    }
    // Children marked as values are no keys and are skipped. Names are expanded with the variables
    // that the script ran with, so the paths match the keys it worked on.
    for (const auto& child : top.children)
      if (child.prefix != setup::rgs_entry::word::val)
        dump_key(root, base + setup::expand_script_text(child.name, context), lines);
  }
  // A script can name a key twice, or a key and one below it, which lists lines twice; unique
  // removes only neighbours, so the sorting must come first. A key's line is the beginning of its
  // values' lines and so comes before them.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  for (const auto& line : lines) std::printf("%s\n", line.c_str());
  return FAILED(hr) ? fail(hr) : 0;
}

// An entry that is missing, has no values or has an invalid id prints "none", and the exit code is
// still 0.
int entry(const char* app_id, bool machine) {
  const auto values =
      setup::read_uninstall_entry(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, utf8_to_utf16(app_id));
  if (values.empty()) std::printf("none\n");
  for (const auto& [name, text] : values) std::printf("%s=%s\n", name.c_str(), text.c_str());
  return 0;
}

}  // namespace

// The silent UI, each call printed on standard error when recording.
class recording_null_ui final : public setup::setup_ui {
 public:
  explicit recording_null_ui(bool record) : record_(record) {}
  void set_progress_range(int range) override { line("set_progress_range", std::to_string(range)); }
  bool set_progress(int position) override {
    line("set_progress", std::to_string(position));
    return silent_.set_progress(position);
  }
  void set_status(std::u16string_view text) override { line("set_status", utf16_to_utf8(text)); }
  void allow_cancel(bool allow) override { line("allow_cancel", allow ? "1" : "0"); }
  // Recorded under the name set_status, because rpc_dispatch serves method_set_status by calling
  // this method.
  void set_action_status(std::u16string_view text) override { set_status(text); }
  HWND owner_window() override {
    line("owner_window", {});
    return silent_.owner_window();
  }
  // Not recorded here: rpc_serve prints this request itself, and a line here would show it twice.
  setup::feature_state_list get_feature_selection() override { return silent_.get_feature_selection(); }
  bool add_file_in_use(std::u16string_view path) override {
    line("add_file_in_use", utf16_to_utf8(path));
    return silent_.add_file_in_use(path);
  }
  bool resolve_files_in_use() override {
    line("resolve_files_in_use", {});
    return silent_.resolve_files_in_use();
  }
  void restart_applications() override {
    line("restart_applications", {});
    silent_.restart_applications();
  }
  quarn::details::future<setup::string_pair_list> get_properties() override {
    return silent_.get_properties();
  }

 private:
  void line(const char* name, const std::string& args) {
    // The blank is written only before arguments: "set_progress 5", but "owner_window" with
    // nothing after it.
    if (record_) std::fprintf(stderr, "%s%s%s\n", name, args.empty() ? "" : " ", args.c_str());
  }
  bool record_;
  setup::null_ui silent_;
};

// Standard output carries the connection here, so nothing else may be printed on it; the recording
// goes to standard error. The function returns once the other end has closed.
int rpc_serve(bool record) {
  tess::ignore_broken_pipes();  // a gone reader is a write error, not the end of the process
  recording_null_ui ui(record);
  setup::ui_answers answers;
  answers.ui = &ui;
  // There is no package in this mode, so the answers are set by hand: the feature selection comes
  // from the UI and the property list is empty.
  answers.feature_selection = [&ui] { return ui.get_feature_selection(); };
  answers.properties = [] { return setup::string_pair_list{}; };
  setup::rpc_endpoint endpoint([&](std::uint32_t id, std::span<const std::uint8_t> payload) {
    // These two are printed here because properties are answered without calling the UI, so the UI
    // could not record that request. The line is written before the request is served.
    if (record && (id == setup::rpc_request_ids[setup::method_get_feature_selection] ||
                   id == setup::rpc_request_ids[setup::method_get_properties]))
      std::fprintf(stderr, "%s\n",
                   id == setup::rpc_request_ids[setup::method_get_properties] ? "get_properties"
                                                                              : "get_feature_selection");
    return setup::rpc_dispatch(answers, id, payload);
  });
  // Must exist before the start, or a peer that closes at once could be missed and the wait would
  // not end.
  setup::close_signal closed(endpoint);
  // The endpoint gets duplicates, so closing its handle leaves descriptors 0 and 1 themselves
  // open.
  endpoint.start(setup::pipe_handle(::dup(0), ::dup(1)));
  closed.wait();
  endpoint.stop();
  return 0;
}

// Each command's argument count is tested before its function runs, because the functions read
// argv[2] and beyond without testing; expand checks its own. A command with a wrong count matches
// no line and falls through to the usage text.
int main(int argc, char** argv) {
  tess::start_root_environment();
  if (argc < 2) return usage();
  const std::string command = argv[1];
  try {
    if (command == "expand") return expand(argc, argv);
    if (command == "version" && argc == 3) {
      std::printf("%s\n", utf16_to_utf8(setup::parse_version(utf8_to_utf16(argv[2])).text()).c_str());
      return 0;
    }
    if (command == "ini" && argc == 3) return ini(argv[2]);
    if (command == "load" && argc >= 3) return load(argc, argv);
    if (command == "extract" && argc == 4) return extract(argv[2], argv[3]);
    if (command == "recover" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "--machine") == 0))) {
      // With four arguments the condition has already made sure that the last one is --machine, so
      // the count alone gives the flag.
      return recover(argv[2], argc == 4);
    }
    if (command == "run" && argc >= 3) return run(argc, argv);
    if (command == "reg" && argc >= 3) return reg(argc, argv);
    if (command == "entry" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "--machine") == 0))) {
      return entry(argv[2], argc == 4);
    }
    if (command == "rpc-serve" && (argc == 2 || (argc == 3 && std::strcmp(argv[2], "--record") == 0)))
      return rpc_serve(argc == 3);
    if (command == "pack" && argc == 5) {
      const HRESULT hr = setup::write_program_with_package(argv[2], argv[3], argv[4]);
      return hr < 0 ? fail(hr) : 0;
    }
  } catch (const quarn::details::hresult_error& e) {
    return fail(e.hresult());
  }
  return usage();
}
