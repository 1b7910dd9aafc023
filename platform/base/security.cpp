/*
 * Builds and reads descriptors that can say only whether a null DACL is present. Initialising
 * stamps the revision, setting the DACL requires that stamp and records the flags, and
 * open_to_everyone reads both.
 */
#include "platform/base/security.hpp"

#include "platform/base/hresult.hpp"

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) noexcept {
  if (descriptor == nullptr || revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *static_cast<SECURITY_DESCRIPTOR*>(descriptor) =
      SECURITY_DESCRIPTOR{static_cast<BYTE>(revision), 0, nullptr};
  return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                               BOOL defaulted) noexcept {
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  if (sd == nullptr || sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A DACL passed with `present` false is ignored, not refused.
  if (present && dacl != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // The flags replace the old ones: present alone gives 0x0004, present and defaulted 0x000C.
  sd->Control = static_cast<WORD>((present ? SE_DACL_PRESENT : 0) | (defaulted ? SE_DACL_DEFAULTED : 0));
  sd->Dacl = nullptr;
  return TRUE;
}

namespace tess {

bool open_to_everyone(const SECURITY_ATTRIBUTES* attributes) noexcept {
  if (attributes == nullptr || attributes->lpSecurityDescriptor == nullptr) return false;
  const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(attributes->lpSecurityDescriptor);
  // A freshly initialised descriptor also has a null Dacl, so the present flag is what tells the
  // two apart.
  return sd->Revision == SECURITY_DESCRIPTOR_REVISION && (sd->Control & SE_DACL_PRESENT) != 0 &&
         sd->Dacl == nullptr;
}

}  // namespace tess
