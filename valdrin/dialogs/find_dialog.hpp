// The Find dialog (resource 211): the search text with its history (drop-down and autocomplete),
// whole-word and match-case options and the scope; the options and history live for the
// process, in memory only. Also the rules the dialog and the Find sequence apply to the text.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/types.hpp"
#include "valdrin/module.hpp"
#include "valdrin/outside/interfaces.hpp"

namespace valdrin {

// The dialog's options: the last accepted choice, shown at the next opening.
struct find_options {
  bool whole_word = false;
  bool match_case = false;
  std::uint32_t scope = 0;  // 0 the whole window, 1 the selection
};
find_options& find_dialog_options() noexcept;

// Adds an accepted text: an entry with the same key (exact units) moves to the newest end
// keeping its texts; else a new entry is appended and the oldest dropped beyond the limit.
void add_find_history(std::deque<find_history_entry>& history, std::u16string_view display);
// Leading and trailing white space removed, every inner run replaced by its first character.
std::u16string normalise_find_text(std::u16string_view text);
// The parameters for an accepted text: flags 1 | whole word 2 | match case 4, the scope and
// the normalised pattern.
void set_find_parameters(find_parameters& parameters, std::u16string_view accepted,
                         const find_options& options);

inline constexpr int find_dialog_id = 211;

// Runs the dialog owned by `owner`; the accepted text, or none when it was not accepted. On
// Find the text joins the history and the options are stored.
std::optional<std::u16string> run_find_dialog(HWND owner);

}  // namespace valdrin
