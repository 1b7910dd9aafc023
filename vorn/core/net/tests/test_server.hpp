// A loopback HTTPS server for the tests: a throw-away certificate authority and a server
// certificate for 127.0.0.1 and localhost are made with OpenSSL, the server runs on its own
// thread on a free port, and the client trusts the authority through its options.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace vorn::net::testing {

class https_server {
 public:
  https_server();
  ~https_server();

  httplib::SSLServer& server() { return *server_; }
  // Starts listening; call after the handlers are set.
  void start();
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::filesystem::path& folder() const { return dir_; }

 private:
  std::filesystem::path dir_, ca_file_, cert_file_, key_file_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace vorn::net::testing
