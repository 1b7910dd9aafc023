#!/usr/bin/python3
# The installer the update tests serve: it records its arguments and what the descriptor named
# by --wait-process is (its kind and the process it refers to) into $TESS_UPDATE_TEST_OUT.
import os
import sys

out = os.environ["TESS_UPDATE_TEST_OUT"]
lines = sys.argv[1:]
try:
    fd = int(sys.argv[2])
    lines.append(os.readlink("/proc/self/fd/%d" % fd))
    for line in open("/proc/self/fdinfo/%d" % fd):
        if line.startswith("Pid:"):
            lines.append(line.split()[1])
except (IndexError, ValueError, OSError) as e:
    lines.append("error " + str(e))
with open(os.path.join(out, "installer.tmp"), "w") as f:
    f.write("\n".join(lines) + "\n")
os.replace(os.path.join(out, "installer.tmp"), os.path.join(out, "installer"))
