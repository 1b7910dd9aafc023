// The start of setup: the program the user (or the update check) starts only makes a private
// copy of itself and starts it with the hand-over variables; the copy is the working instance.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup::app {

inline constexpr const char* is_copy_variable = "QVX-ONDRELLE3-ISCOPY";
inline constexpr const char* need_remove_variable = "QVX-ONDRELLE3-NEED_REMOVE";
inline constexpr const char* archive_dir_variable = "QVX-ONDRELLE3-ARCHIVE_DIR";
inline constexpr const char* launcher_variable = "QVX-ONDRILA3-LAUNCHER";
// Names the file in the run folder that holds the launcher value when it is too long for one
// environment string.
inline constexpr const char* launcher_file_variable = "QVX-ONDRILA3-LAUNCHER_FILE";

// The options that run a registry script on the caller's own registry and nothing else
// ("setup --register-script FILE"): a user's way to set a value of the product's key.
inline constexpr const char* register_script_option = "--register-script";
inline constexpr const char* unregister_script_option = "--unregister-script";

// The start of the program, before anything reads the environment: root starts with its own
// environment (tess::start_root_environment), the worker keeping the caller pkexec names.
void start_environment(const std::vector<std::string>& arguments);

// The process's entry: worker, first instance or working copy, or a registry script's run.
// Returns the exit code.
int win_main(const std::vector<std::string>& arguments);

// The arguments as one text that launcher_arguments splits back into exactly these bytes (the
// launcher value: the program first, quoted as the platform's command line quotes).
std::string launcher_text(const std::vector<std::string>& arguments);
std::vector<std::string> launcher_arguments(std::string_view text);

// The launcher value the first instance handed over (its variable, else its file); nothing when
// none was.
std::optional<std::string> handed_over_launcher();

// The arguments with a relative "--source" folder made absolute from `start_folder` (a value
// that starts with "-" stays as it is).
std::vector<std::string> with_absolute_source(std::vector<std::string> arguments,
                                              const std::filesystem::path& start_folder);

// Whether a variable is set and not empty.
bool variable_present(const char* name);

// The package folder: ARCHIVE_DIR when set, else the program's own folder. Root's entry takes
// the hand-over values only from its own first instance, never from its environment.
std::filesystem::path archive_dir();

// Whether `fd` is a pidfd (a descriptor the update check hands over for --wait-process).
bool is_pidfd(int fd);

// Whether the arguments ask for an elevated worker: "--server" followed by a braced GUID.
bool asks_for_worker(const std::vector<std::string>& arguments);

}  // namespace setup::app
