/*
 * Creates a private certificate authority and a server certificate signed by it, then serves HTTPS
 * with them. The constructor writes the certificates and the server key as PEM files, because
 * httplib loads them by path, and leaves the server ready for handlers. start() binds a port and
 * runs the accept loop on a thread. The destructor stops the loop, joins the thread and removes
 * the files, in that order.
 */
#include "vorn/core/net/tests/test_server.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace vorn::net::testing {
namespace {

EVP_PKEY* new_key() { return EVP_EC_gen("P-256"); }

// The context carries issuer and subject for extension values that refer to them. X509_add_ext
// stores a copy, so the extension made here is still ours to free.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// With a null issuer the certificate is self-signed: its own name becomes the issuer and its own
// key signs. The caller owns the result.
X509* new_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, bool ca, long serial) {
  X509* cert = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago, which tolerates small clock differences, until 86400 seconds (one day)
  // from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  if (ca) {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Clients match the host against these names, and base() uses the numeric address, so the IP
    // entry is required.
    add_ext(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
  }
  // Signing comes last because the signature covers every field and extension set above.
  X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256());
  return cert;
}

// A null certificate or key is skipped, so one function writes all three files.
void write_pem(const std::filesystem::path& p, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(p.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + p.string());
  if (cert) PEM_write_X509(f, cert);
  if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

}  // namespace

https_server::https_server() {
  char tmpl[] = "/tmp/tess-https-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  ca_file_ = dir_ / "ca.pem";
  cert_file_ = dir_ / "server.pem";
  key_file_ = dir_ / "server.key";
  EVP_PKEY* ca_key = new_key();
  X509* ca = new_cert(ca_key, "Tessaline test authority", nullptr, nullptr, true, 1);
  EVP_PKEY* key = new_key();
  X509* cert = new_cert(key, "127.0.0.1", ca, ca_key, false, 2);
  write_pem(ca_file_, ca, nullptr);
  write_pem(cert_file_, cert, nullptr);
  write_pem(key_file_, nullptr, key);
  X509_free(cert);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(ca_key);
  server_ = std::make_unique<httplib::SSLServer>(cert_file_.c_str(), key_file_.c_str());
  if (!server_->is_valid()) throw std::runtime_error("test server certificate not accepted");
  // One request per connection, so stopping never waits for an idle keep-alive connection.
  server_->set_keep_alive_max_count(1);
  server_->set_keep_alive_timeout(1);
  server_->set_read_timeout(0, 300000);
  server_->set_write_timeout(0, 300000);
}

void https_server::start() {
  // Binding happens before the thread starts, so port_ is already set when start() returns and
  // base() is used.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits in 1 ms steps, at most about 5 seconds, until the loop is running.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) usleep(1000);
}

https_server::~https_server() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace vorn::net::testing
