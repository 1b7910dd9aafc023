#!/usr/bin/python3
# A stand-in crash reporter for the hand-off tests. It records what it received (arguments,
# descriptors, the section) into $TESS_CRASH_STUB_DIR and answers the hand-shake as
# $TESS_CRASH_STUB_MODE says: "normal" (ready, then done after reading the process), "silent"
# (never ready), "exit" (ends at once), "no-done" (ready, never done), "exit-after-data" (ready,
# then ends without done), "hold" (ready, then stops the crashed thread as its tracer and
# never lets go).
import mmap
import os
import select
import struct
import sys
import time

out = os.environ["TESS_CRASH_STUB_DIR"]
mode = os.environ.get("TESS_CRASH_STUB_MODE", "normal")


def note(name, text):
    with open(os.path.join(out, name + ".tmp"), "w") as f:
        f.write(text)
    os.replace(os.path.join(out, name + ".tmp"), os.path.join(out, name))


def descriptors():
    lines = []
    for name in sorted(os.listdir("/proc/self/fd"), key=int):
        try:
            lines.append(name + " " + os.readlink("/proc/self/fd/" + name))
        except OSError:
            pass  # the listing's own descriptor, closed by now
    return "\n".join(lines) + "\n"


def set_event(fd):
    os.write(fd, struct.pack("<Q", 1))


note("fds", descriptors())
note("pid", str(os.getpid()))
note("argv", "\n".join(sys.argv[1:]) + "\n")
with open("/proc/self/status") as status:
    note("blocked", next(line.split()[1] for line in status if line.startswith("SigBlk:")))
if len(sys.argv) != 6:
    sys.exit(1)
ready, data, section = (int(a) for a in sys.argv[1:4])

if mode == "exit":
    sys.exit(0)
if mode == "silent":
    time.sleep(600)
    sys.exit(0)

set_event(ready)
if not select.select([data], [], [], 30)[0]:
    note("data", "timeout")
    sys.exit(0)
note("data", "set")
view = mmap.mmap(section, 0)
raw = bytes(view)
note("section.hex", raw.hex())

# Read the crashed process at its instruction pointer, as a dump writer would.
pid = struct.unpack_from("<I", raw, 16)[0]
rip = struct.unpack_from("<Q", raw, 32 + 0xF8)[0]
try:
    with open("/proc/%d/mem" % pid, "rb", buffering=0) as mem:
        mem.seek(rip)
        note("memory", "read %d" % len(mem.read(1)))
except OSError as e:
    note("memory", "error %d" % e.errno)

if mode == "hold":
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    PTRACE_SEIZE, PTRACE_INTERRUPT = 0x4206, 0x4207
    thread = struct.unpack_from("<I", raw, 20)[0]
    for request in (PTRACE_SEIZE, PTRACE_INTERRUPT):
        if libc.ptrace(request, thread, None, None) != 0:
            note("held", "error %d" % ctypes.get_errno())
            sys.exit(0)
    note("held", "stopped")
    time.sleep(600)
    sys.exit(0)
if mode == "no-done":
    time.sleep(600)
    sys.exit(0)
if mode == "normal":
    set_event(ready)
sys.exit(0)
