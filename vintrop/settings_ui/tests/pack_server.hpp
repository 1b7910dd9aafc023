// A loopback HTTPS server of language packs for the Language page tests: "packs/fr.lpack" is a
// sound empty pack, other "packs/…" answer 404, and "slow/it.lpack" starts its body and stalls
// until released. Kept apart from the tests so that the HTTP library's headers do not meet the
// registry's. The HTTP client trusts the server while it lives.
#pragma once

#include <memory>
#include <string>

namespace settings_test {

class pack_server {
 public:
  pack_server();
  ~pack_server();

  std::u16string url(const std::string& path) const;
  // Blocks until the stalled route has started its body.
  void wait_until_stalled();
  void release();

 private:
  struct parts;
  std::unique_ptr<parts> parts_;
};

// The smallest sound pack: the magic and no modules.
std::string empty_pack();

}  // namespace settings_test
