// An operation that ended with an installation code, the codes setup also exits with: 3 reboot
// required, 6 reboot pending, 9 cancelled by the user, 10 another product could not be removed,
// or the code a previous version's uninstaller exited with. An HRESULT error too, so that every
// handler of those sees it: HRESULT 1 ("done, reboot required") for 3, E_ABORT for 9, E_FAIL for
// the others.
#pragma once

#include "platform/base/hresult.hpp"
#include "quarn/error.hpp"

namespace setup {

class installation_error : public quarn::details::hresult_error {
 public:
  explicit installation_error(int code) : quarn::details::hresult_error(hresult_of(code)), code_(code) {}
  int code() const { return code_; }

 private:
  static HRESULT hresult_of(int code) { return code == 3 ? HRESULT(1) : code == 9 ? E_ABORT : E_FAIL; }
  int code_;
};

}  // namespace setup
