// The extension's two string catalogs bound to the shell's language data: the module catalog
// (the pack's block for this module over "STRINGS" 101 over the shell's chain) and the common
// catalog ("STRINGS" 111 under the pack's "common" block), which is offered to the shell.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/types.hpp"
#include "vorn/core/base/services/services.hpp"

namespace vorn {
class string_catalog;
struct localization_module_record;
}  // namespace vorn

namespace valdrin {

inline constexpr WORD module_strings_id = 101;
inline constexpr WORD common_strings_id = 111;
// The shell links an offered catalog's chain below its own: request `vorn::string_catalog**`.
inline constexpr vorn::services::service_id string_catalog_offer = 0xA488C01Au;

// Fixed text ids of the module table.
namespace text_ids {
inline constexpr std::uint32_t product_name = 0xBAFA4706u;
inline constexpr std::uint32_t pane_title = 0xA10A8B80u;
inline constexpr std::uint32_t toolbar_name = 0xB913B995u;
inline constexpr std::uint32_t pattern_not_found = 0xA4D0C788u;
}  // namespace text_ids

// Binds `module` (this module's catalog) and `common` to the shell's catalog and pack record.
// A missing resource installs nothing; the lookups then fall through to the shell's tables.
void bind_module_catalog(vorn::string_catalog& module, const vorn::string_catalog* shell_catalog,
                         std::span<const std::uint8_t> module_block, vorn::localization_module_record* record,
                         HMODULE resources);
void bind_common_catalog(vorn::string_catalog& common, vorn::localization_module_record* record,
                         HMODULE resources);

// Hands `common`'s chain to the shell through the catalog offer.
void offer_common_catalog(vorn::services::IServices& services, vorn::string_catalog& common);

// The text (variant 0) or a variant of an id; throws vorn::no_string_exception when no table of
// the chain has it.
std::u16string text_of(const vorn::string_catalog& catalog, std::uint32_t id, std::size_t variant = 0);
std::u16string text_of_key(const vorn::string_catalog& catalog, std::u16string_view key, std::size_t variant);

}  // namespace valdrin
