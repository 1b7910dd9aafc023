// The update service of the installed program's tests: a loopback HTTPS server (with an authority
// of its own, in `ca_file`) that answers the update manifest, an installer and its signature.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace product_tests {

class update_server {
 public:
  update_server();
  ~update_server();

  // The manifest names version `packed` with the installer of these bytes and this signature.
  void offer(std::uint32_t packed, std::string installer, std::string signature);
  // The manifest answers 404 from now on.
  void withdraw();
  int installer_requests() const;

  std::string manifest_address() const;
  std::filesystem::path ca_file() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace product_tests
