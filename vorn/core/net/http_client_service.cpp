/*
 * Lets a caller obtain an opened client through a service registry without knowing who makes it.
 * The asker passes its base address and an empty pointer by address, and the registered handler
 * fills that pointer in place.
 */
#include "vorn/core/net/http_client_service.hpp"

#include "quarn/error.hpp"
#include "vorn/core/net/builtin_http_client.hpp"

namespace vorn {

std::shared_ptr<services::IServices::handle> register_http_client_factory(services::IServices& services,
                                                                          class_activator activator) {
  return services.register_service(
      http_client_factory_service,
      [activator = std::move(activator)](void* request, void* out) {
        const auto& base = *static_cast<const std::u16string*>(request);
        auto& result = *static_cast<com::details::com_ptr<IHttpClient>*>(out);
        com::details::com_ptr<IHttpClient> client;
        const HRESULT hr = activator
                               ? activator(CLSID_HttpClient, nullptr, IHttpClient::iid, client.put_void())
                               : REGDB_E_CLASSNOTREG;
        // Throwing before `result` is assigned leaves the asker's pointer as it was.
        if (FAILED(hr)) quarn::details::throw_hresult(hr);
        if (!client) client = details::make_builtin_http_client(base);
        client->open(base);
        result = std::move(client);
        return false;
      },
      true);
}

com::details::com_ptr<IHttpClient> create_http_client(services::IServices& services,
                                                      const std::u16string& base_address) {
  // The handler receives the request as void*, which a pointer to const does not convert to, so a
  // local copy is passed that lives until the query returns.
  std::u16string base = base_address;
  com::details::com_ptr<IHttpClient> client;
  services.query_service(http_client_factory_service, &base, &client);
  return client;
}

}  // namespace vorn
