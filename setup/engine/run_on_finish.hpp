// What the finish page starts after a successful operation: each entry of RunOnFinish is either
// a web address, opened in the user's browser, or a program of the installed product, started
// on its own; nothing else is started, and nothing at all by a root process or without a display.
#pragma once

#include <filesystem>
#include <string_view>

namespace setup {

enum class finish_start {
  started,
  skipped,  // an empty entry
  refused,  // not an https address nor a program inside the install folder, or a root process
  no_display,
  failed,
};

// Starts one entry: "https://…" through the desktop's opener; a path (absolute, or relative to
// the install folder) of an executable regular file inside `install_folder` as a program with
// no arguments, in the install folder, in a session of its own, without setup's hand-over variables
// and standard streams.
finish_start start_finish_entry(std::u16string_view entry, const std::filesystem::path& install_folder);

}  // namespace setup
