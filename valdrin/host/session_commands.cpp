// valdrinhost session-port NAME: how a session's port name reads as a COM port number.
#include <cstdio>

#include "platform/base/utf.hpp"
#include "valdrin/host/commands.hpp"
#include "valdrin/sessions/session_bookkeeping.hpp"

namespace valdrinhost {

// All four outcomes of the parse are answers on stdout with exit code 0, so a caller must read the
// printed word to tell them apart; only a wrong argument count gives 2. The parsed value is used
// for `number` alone.
int run_session_port(const args_t& args) {
  if (args.size() != 1) {
    std::fputs("usage: valdrinhost session-port NAME\n", stderr);
    return 2;
  }
  using kind = valdrin::sessions::port_name_number::kind;
  const auto parsed = valdrin::sessions::parse_port_name(tess::utf8_to_utf16(args[0]));
  switch (parsed.what) {
    case kind::number:
      std::printf("number %d\n", int(parsed.value));
      break;
    case kind::invalid_argument:
      std::puts("invalid_argument");
      break;
    case kind::out_of_range:
      std::puts("out_of_range");
      break;
    case kind::none:
      std::puts("none");
      break;
  }
  return 0;
}

}  // namespace valdrinhost
