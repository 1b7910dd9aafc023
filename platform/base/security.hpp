// Security descriptors, as far as objects here use them: a descriptor with a present but null
// DACL opens an object to every user; without a descriptor an object is its maker's alone.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

struct ACL;
using PACL = ACL*;

struct SECURITY_DESCRIPTOR {
  BYTE Revision = 0;
  WORD Control = 0;
  PACL Dacl = nullptr;
};
using PSECURITY_DESCRIPTOR = void*;

constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
constexpr WORD SE_DACL_PRESENT = 0x0004;
constexpr WORD SE_DACL_DEFAULTED = 0x0008;

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) noexcept;
// Only a null DACL is supported (access for everyone); another one fails with
// ERROR_NOT_SUPPORTED.
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                               BOOL defaulted) noexcept;

namespace tess {

// Whether the attributes give every user access to the object they create.
bool open_to_everyone(const SECURITY_ATTRIBUTES* attributes) noexcept;

}  // namespace tess

TESS_API_END
