/*
 * Fills the module and common string catalogs from resources and the language pack, and copies
 * texts out of them. The built-in table is installed before the pack's block, and the pack is
 * passed along as the owner of the memory its block lies in. The module catalog takes the shell's
 * catalog as parent when there is one, whereas the common catalog starts without a parent and is
 * offered to the shell as a service request.
 */
#include "valdrin/strings.hpp"

#include "vorn/core/text/builtin_strings.hpp"
#include "vorn/core/text/language_pack_file.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/core/text/string_id.hpp"

namespace valdrin {

void bind_module_catalog(vorn::string_catalog& module, const vorn::string_catalog* shell_catalog,
                         std::span<const std::uint8_t> module_block, vorn::localization_module_record* record,
                         HMODULE resources) {
  // The shell's catalog becomes the parent; it is only read through the chain.
  vorn::string_catalog* parent = const_cast<vorn::string_catalog*>(shell_catalog);
  std::shared_ptr<const void> pack_owner;
  // Copies the shared pointer, so the pack behind module_block can stay mapped as long as the
  // catalog uses it.
  if (record && record->mapped_pack) pack_owner = *record->mapped_pack;
  if (parent) {
    vorn::init_extension_catalog(module, *parent, resources, module_block, std::move(pack_owner),
                                 module_strings_id);
  } else {
    module.module_handle = resources;
    // Without a shell catalog the module's own table is the base: if the resource is missing, the
    // pack's block is not installed either.
    const auto own = vorn::load_builtin_strings(resources, module_strings_id);
    if (own.data() != nullptr) {
      vorn::install_string_table(module, own, true);
      vorn::install_string_table(module, module_block, false, std::move(pack_owner));
    }
  }
  module.module_record = record;
}

void bind_common_catalog(vorn::string_catalog& common, vorn::localization_module_record* record,
                         HMODULE resources) {
  common.module_record = record;
  common.parent_catalog = nullptr;
  common.module_handle = resources;
  const auto own = vorn::load_builtin_strings(resources, common_strings_id);
  // The record, parent and handle are already set at this point, so a missing resource leaves a
  // bound catalog without tables.
  if (own.data() == nullptr) return;
  vorn::install_string_table(common, own, true);
  common.builtin_table_installed = true;
  if (record && record->mapped_pack && *record->mapped_pack) {
    const auto& pack = *record->mapped_pack;
    vorn::install_string_table(common, pack->find_module_strings("common"), false, pack);
  }
}

void offer_common_catalog(vorn::services::IServices& services, vorn::string_catalog& common) {
  // The request is a pointer to this local pointer, which is valid only during the call.
  vorn::string_catalog* offered = &common;
  services.query_service(string_catalog_offer, &offered, nullptr);
}

std::u16string text_of(const vorn::string_catalog& catalog, std::uint32_t id, std::size_t variant) {
  const auto& entry = vorn::get_string(catalog, id);
  // Returns a copy, so the caller's text does not depend on the catalog's tables staying loaded.
  return std::u16string(variant == 0 ? entry.text : entry.variant(variant));
}

std::u16string text_of_key(const vorn::string_catalog& catalog, std::u16string_view key,
                           std::size_t variant) {
  return text_of(catalog, vorn::string_id_of(key), variant);
}

}  // namespace valdrin
