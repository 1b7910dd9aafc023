// A security descriptor with a null DACL, for tests: an object made with it is open to every user.
#pragma once

#include "platform/base/security.hpp"

namespace tess::testing {

struct open_to_everyone {
  open_to_everyone() {
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  }
  open_to_everyone(const open_to_everyone&) = delete;
  open_to_everyone& operator=(const open_to_everyone&) = delete;

  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
};

}  // namespace tess::testing
