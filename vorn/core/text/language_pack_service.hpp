// The service through which the current table of the main program's catalog is replaced
// (extension libraries ask it): the request is a set_language_pack_request.
#pragma once

#include <memory>

#include "vorn/core/base/services/services.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vorn {

// Registers the handler that makes the requested table the current table of `catalog`; the
// walk goes on past it.
std::shared_ptr<services::IServices::handle> register_language_pack_service(services::IServices& services,
                                                                            string_catalog& catalog);

// Asks the registry to make `table` the main catalog's current table (empty: no table).
void request_language_pack(services::IServices& services, std::shared_ptr<const details::LanguagePack> table);

}  // namespace vorn
