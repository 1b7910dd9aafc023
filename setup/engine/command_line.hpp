// The command line of setup and the run's decisions: one record shared by the package, the
// silent run and the wizard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/types.hpp"

namespace setup {

// Operation kinds; 0 and 6–8 are outcomes of the loading.
enum install_type : std::int32_t {
  newer_installed = 0,
  install = 1,
  upgrade = 2,
  change_features = 3,
  uninstall = 4,
  remove_previous = 5,
  os_unsupported = 6,
  arm64_required = 7,
  incompatible_installed = 8,
};

using string_pair_list = std::vector<std::pair<std::u16string, std::u16string>>;

struct setup_command_line {
  std::int32_t operation = install;
  std::int32_t type = 0;
  std::uint32_t machine = 0;
  std::u16string server;
  std::u16string source;
  std::u16string incompatible_product;
  bool silent = false;
  bool no_owner_window = false;
  bool all_users_only = false;
  bool portable = false;
  bool yes = false;
  bool allow_error = false;
  bool allow_parallel = false;
  // The descriptor number given with --wait-process (0: none); the run decides what it names.
  std::uint32_t wait_process = 0;
  string_pair_list props;
};

struct parse_result {
  setup_command_line record;
  bool syntax_error = false;  // the caller shows "Invalid command line syntax ignored."
  // On a syntax error: the argument at fault and what is wrong with it, as one sentence.
  std::string fault;
  // The run is silent or unattended (--yes), or a token asks for that in another form (-Silent,
  // /silent, --yes=1, or as the value of another option): such a run must not turn into one
  // that waits for a person.
  bool unattended = false;
  // Without a syntax error: the first argument the parser took but the run would not use (a word
  // that is no option, a property without a name or "=", an option taken as another's value), as
  // one sentence. An unattended run ends on it; an interactive one ignores it.
  std::string ignored;
  // Options that contradict each other (-machine with -user, one option given two values), as
  // one sentence: every run ends on it.
  std::string conflict;
};

// Parses a whole command line (its first token is the program). On a syntax error the record
// holds what was read before it (nothing when the tokens themselves were wrong).
parse_result parse_setup_command_line(std::u16string_view command_line);
// The same for the program's arguments as it was given them (UTF-8, the program first), each
// taken whole; an argument that is not UTF-8 text is a syntax error that names it.
parse_result parse_setup_arguments(const std::vector<std::string>& arguments);

}  // namespace setup
