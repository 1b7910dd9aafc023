// The HTTP client factory service: extension libraries ask it for a client opened at a base
// address. A component package may provide the client class; otherwise the built-in client
// is made.
//
//   auto client = vorn::create_http_client(*services, u"https://example.invalid/api/");
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/services/services.hpp"
#include "vorn/core/net/http_client.hpp"

namespace vorn {

// Request: pointer to the base address (std::u16string); out: com_ptr<IHttpClient>.
inline constexpr services::service_id http_client_factory_service = 0x94FB032D;
// The client class a component package may provide.
inline constexpr CLSID CLSID_HttpClient = make_guid("{6D445089-3678-41FA-B91F-C90460749647}");

// Creates a class through the component activator: (class id, outer, interface id, out).
using class_activator = std::function<HRESULT(REFCLSID, IUnknown*, REFIID, void**)>;

// Registers the factory. With no activator every request fails with REGDB_E_CLASSNOTREG; a
// failing activator's HRESULT is thrown to the asker; an activator that succeeds without an
// object leaves the built-in client to be made.
std::shared_ptr<services::IServices::handle> register_http_client_factory(services::IServices& services,
                                                                          class_activator activator);

// Asks the registry for a client opened at `base_address`; empty when nobody answered.
com::details::com_ptr<IHttpClient> create_http_client(services::IServices& services,
                                                      const std::u16string& base_address);

}  // namespace vorn
