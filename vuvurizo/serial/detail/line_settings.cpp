// Only the kernel's termios definitions are used in this file: <asm/termbits.h> and glibc's
// <termios.h> define the same names and cannot meet in one translation unit.
#include "vuvurizo/serial/detail/line_settings.hpp"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace vuvurizo::detail {
namespace {

struct standard_rate {
  uint32_t rate;
  speed_t code;
};

constexpr standard_rate standard_rates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// For a rate outside the table, such as 250000, BOTHER tells the kernel to take the number from
// c_ispeed and c_ospeed instead of from the code.
speed_t rate_code(uint32_t rate) {
  for (const auto& entry : standard_rates)
    if (entry.rate == rate) return entry.code;
  return BOTHER;
}

// The code bits decide first; the number in c_ospeed is answered for BOTHER and for a code the
// table lacks, such as B0.
uint32_t rate_of(const termios2& tio) {
  speed_t code = tio.c_cflag & CBAUD;
  if (code == BOTHER) return tio.c_ospeed;
  for (const auto& entry : standard_rates)
    if (entry.code == code) return entry.rate;
  return tio.c_ospeed;
}

port_settings settings_of(const termios2& tio) {
  port_settings settings;
  settings.baud_rate = rate_of(tio);
  switch (tio.c_cflag & CSIZE) {
    case CS5:
      settings.data_bits = 5;
      break;
    case CS6:
      settings.data_bits = 6;
      break;
    case CS7:
      settings.data_bits = 7;
      break;
    default:
      settings.data_bits = 8;
      break;
  }
  // CMSPAR changes what PARODD means: with it the pair selects mark or space, without it odd or
  // even. character_format_flags sets the same combinations, and the two must stay in step, or
  // apply_line_settings would report a refusal that did not happen.
  if (!(tio.c_cflag & PARENB))
    settings.parity = parity::none;
  else if (tio.c_cflag & CMSPAR)
    settings.parity = (tio.c_cflag & PARODD) ? parity::mark : parity::space;
  else
    settings.parity = (tio.c_cflag & PARODD) ? parity::odd : parity::even;
  settings.stop_bits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  // Only one kind of flow control can be answered, so RTS/CTS wins when both are on, and either of
  // IXON and IXOFF is enough to count as XON/XOFF.
  if (tio.c_cflag & CRTSCTS)
    settings.flow = flow_control::rts_cts;
  else if (tio.c_iflag & (IXON | IXOFF))
    settings.flow = flow_control::xon_xoff;
  else
    settings.flow = flow_control::none;
  return settings;
}

}  // namespace

// The data bits must be 5 to 8, as settings_problem demands: they index the table unchecked, 7
// giving sizes[2], which is CS7.
format_flags character_format_flags(const port_settings& settings) {
  static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  format_flags flags;
  flags.cflag = sizes[settings.data_bits - 5];
  switch (settings.parity) {
    case parity::none:
      break;
    case parity::odd:
      flags.cflag |= PARENB | PARODD;
      break;
    case parity::even:
      flags.cflag |= PARENB;
      break;
    case parity::mark:
      flags.cflag |= PARENB | CMSPAR | PARODD;
      break;
    case parity::space:
      flags.cflag |= PARENB | CMSPAR;
      break;
  }
  if (settings.parity != parity::none) flags.iflag |= INPCK;
  if (settings.stop_bits == 2) flags.cflag |= CSTOPB;
  if (settings.flow == flow_control::rts_cts) flags.cflag |= CRTSCTS;
  if (settings.flow == flow_control::xon_xoff) flags.iflag |= IXON | IXOFF;
  return flags;
}

// On failure errno is still the ioctl's, which apply_line_settings puts into its message.
std::optional<port_settings> read_line_settings(int fd) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
  return settings_of(tio);
}

// Starts from what the device has now and changes only the bits named below, so the other flags
// and control characters keep their values. Once TCSETS2 has succeeded, a text in the answer does
// not mean the old settings are back: nothing is restored.
std::optional<std::string> apply_line_settings(int fd, const port_settings& settings) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0)
    return std::string("The port's settings cannot be read: ") + std::strerror(errno);

  // Raw mode: no echo, no line editing, no signals, no translation of CR or NL.
  tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // The old format has to be cleared before the new one is or-ed in. CS8 has both bits of CSIZE
  // set, so a change from 8 to 7 bits would otherwise stay at 8. The shifted CBAUD is the separate
  // field for the input rate.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  // CREAD turns the receiver on; CLOCAL ignores the modem control lines, so a device that raises
  // no carrier can still be used.
  tio.c_cflag |= CREAD | CLOCAL;
  // With VMIN 1 and VTIME 0 a blocking read waits without a time limit for the first byte, then
  // returns what has arrived.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;

  format_flags format = character_format_flags(settings);
  tio.c_cflag |= format.cflag;
  // INPCK is not in the mask above, so it is cleared here; otherwise parity checking would outlive
  // a change to no parity.
  tio.c_iflag = (tio.c_iflag & ~INPCK) | format.iflag;

  speed_t code = rate_code(settings.baud_rate);
  // The same code goes into the output and the input field, so both directions run at one rate.
  tio.c_cflag |= code | (code << IBSHIFT);
  tio.c_ispeed = settings.baud_rate;
  tio.c_ospeed = settings.baud_rate;

  if (ioctl(fd, TCSETS2, &tio) != 0)
    return std::string("The driver refused the settings ") + settings_text(settings) + ": " +
           std::strerror(errno);

  // TCSETS2 can succeed although the driver changed or ignored a part it cannot do, so only a
  // comparison with what it reports now shows whether the settings were taken. The rate must match
  // exactly; a nearby one counts as not supported.
  auto taken = read_line_settings(fd);
  if (!taken) return std::string("The port's settings cannot be read: ") + std::strerror(errno);
  if (taken->baud_rate != settings.baud_rate)
    return "The driver does not support the baud rate " + std::to_string(settings.baud_rate) + ".";
  if (taken->data_bits != settings.data_bits)
    return "The driver does not support " + std::to_string(settings.data_bits) + " data bits.";
  if (taken->parity != settings.parity) return "The driver does not support this parity.";
  if (taken->stop_bits != settings.stop_bits) return "The driver does not support 2 stop bits.";
  if (taken->flow != settings.flow) return "The driver does not support this flow control.";
  return std::nullopt;
}

}  // namespace vuvurizo::detail
