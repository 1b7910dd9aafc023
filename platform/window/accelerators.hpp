// Keyboard accelerator tables: key combinations turned into WM_COMMAND messages.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count) noexcept;
BOOL DestroyAcceleratorTable(HACCEL table) noexcept;
// With a null buffer returns the number of entries.
int CopyAcceleratorTableW(HACCEL table, ACCEL* entries, int count) noexcept;
// From an RT_ACCELERATOR resource of the module.
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) noexcept;
// WM_KEYDOWN/WM_SYSKEYDOWN match virtual-key entries, WM_CHAR/WM_SYSCHAR character entries;
// Shift, Ctrl and Alt must match exactly. A match sends WM_COMMAND (high word 1) to the
// window and returns nonzero.
int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg) noexcept;

TESS_API_END
