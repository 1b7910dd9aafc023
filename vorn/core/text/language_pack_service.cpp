/*
 * Replaces a catalog's current table through a service request, so the asking code needs the
 * registry but not the catalog itself.
 */
#include "vorn/core/text/language_pack_service.hpp"

namespace vorn {

std::shared_ptr<services::IServices::handle> register_language_pack_service(services::IServices& services,
                                                                            string_catalog& catalog) {
  // The handler holds `catalog` by reference, so the catalog must outlive the registration.
  return services.register_service(
      set_language_pack_request_id,
      [&catalog](void* request, void*) {
        if (request) catalog.set_current_table(*static_cast<const set_language_pack_request*>(request));
        return true;  // later registrations hear the request too
      },
      true);
}

void request_language_pack(services::IServices& services,
                           std::shared_ptr<const details::LanguagePack> table) {
  // Handlers get the address of this local and must not keep it. An empty table still gives a
  // non-null request, which clears the current table.
  set_language_pack_request request = std::move(table);
  services.query_service(set_language_pack_request_id, &request, nullptr);
}

}  // namespace vorn
