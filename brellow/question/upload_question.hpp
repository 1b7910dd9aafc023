// The question the reporter asks after a crash: send this dump or not, and what to do when the
// product crashes again; or, where nothing can be sent, the notice of where the dump was kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brellow::question {

struct upload_answer {
  bool send = false;
  std::uint32_t next_time = 0;  // the chosen radio button: an upload_mode value
};

// Shows the question on the process's display; nullopt when the dialog cannot be shown. Escape
// and the close box answer "don't send"; the chosen radio button counts in every case.
std::optional<upload_answer> show_upload_question(const std::u16string& display_name);

// Tells the user where the dump of the crash was kept; false when the notice cannot be shown.
bool show_kept_dump_notice(const std::u16string& display_name, const std::u16string& dump_path);

// Whether a user can see a window of this process: an X display that could be opened.
bool display_available();

}  // namespace brellow::question
