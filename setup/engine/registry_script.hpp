// Registry scripts (".rgs"): a tree of keys and values to write into, or remove from, the
// registry when a component is registered or unregistered. The script is parsed whole before
// anything changes; "%name%" in names and texts are the caller's variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/registry/registry.hpp"

namespace setup {

struct rgs_entry {
  enum class word : std::uint8_t { none, val, no_remove, force_remove };
  enum class value_kind : std::uint8_t { string, number };
  struct value_t {
    value_kind kind = value_kind::string;
    std::u16string text;
  };

  word prefix = word::none;
  std::u16string name;
  std::optional<value_t> value;
  std::vector<rgs_entry> children;
};

struct rgs_parse_result {
  HRESULT hr = S_OK;
  std::vector<rgs_entry> entries;
  // For an expectation failure: what was expected ("key_value", "'}'", "'''") and where (in
  // UTF-16 units from the start).
  std::string expected;
  std::size_t position = 0;
};

inline constexpr std::size_t rgs_max_depth = 64;
inline constexpr std::size_t rgs_max_bytes = 1u << 20;

// Parses a whole script. E_INVALIDARG: nothing parsed, text after the entries, a first unit
// ≥ 256, nesting deeper than 64, or an expectation failure (with `expected` and `position`).
rgs_parse_result parse_registry_script(std::u16string_view text);

// The text of a script file: UTF-16LE after an FF FE mark, else UTF-8 (a UTF-8 mark stays and
// fails the parse). E_INVALIDARG for a file above 1 MiB; the read error otherwise.
HRESULT read_registry_script(const std::filesystem::path& file, std::u16string& text);

// Told before the script changes a key or value, so the change can be undone.
class registry_change_observer {
 public:
  virtual ~registry_change_observer() = default;
  // `path` (under `root`) is about to be made; it does not exist yet.
  virtual HRESULT before_create_key(HKEY root, std::u16string_view path) = 0;
  // The value `name` of the existing key `path` is about to be set or deleted.
  virtual HRESULT before_change_value(HKEY root, std::u16string_view path, std::u16string_view name) = 0;
  // The existing key `path` is about to be removed with everything below it.
  virtual HRESULT before_delete_key(HKEY root, std::u16string_view path) = 0;
};

struct rgs_context {
  // Name and value; the first pair of a name wins. Names are compared lower-cased.
  std::vector<std::pair<std::u16string, std::u16string>> variables;
  // HKCR is "Software\Classes" under HKCU when set, else under HKLM.
  bool per_user = true;
  registry_change_observer* observer = nullptr;
};

// Registers (or unregisters) the parsed script. Keys that cannot be made or opened are skipped
// with what is below them; unregistration ignores the results of its deletions. E_INVALIDARG
// when a top-level entry is not a root; the entries before it stay.
HRESULT run_registry_script(const std::vector<rgs_entry>& entries, bool do_register,
                            const rgs_context& context);

// Reads, parses and runs the script file.
HRESULT run_registry_script_file(const std::filesystem::path& file, bool do_register,
                                 const rgs_context& context, rgs_parse_result* parsed = nullptr);

// The variables' expansion of a name or text: "%%" → "%", "%name%" → the variable (unknown
// names read as empty), a lone "%" stays.
std::u16string expand_script_text(std::u16string_view text, const rgs_context& context);

}  // namespace setup
