#!/usr/bin/env python3
"""Fails when code closes a file descriptor other than through platform/base/unique_fd.hpp.

tess::unique_fd owns descriptors and tess::close_fd closes one that nothing owns (a child's
descriptors between fork and exec), so that header is the one place that calls close(). Refused
elsewhere: a call of ::close, and an unqualified close() with an argument in a file that includes
<unistd.h> (a member function named close is fine).
"""
import re
import subprocess
import sys

OWNER = "platform/base/unique_fd.hpp"

# Comments, string and character literals; replaced by blanks that keep the line breaks.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)

GLOBAL_CLOSE = re.compile(r"(?<![\w:])::\s*close\s*\(")
BARE_CLOSE = re.compile(r"(?<![\w:.>~])close\s*\(\s*[^\s)]")
UNISTD = re.compile(r"#\s*include\s*<unistd\.h>")
# A definition or declaration of a function named close, not a call.
DEFINITION = re.compile(r"\b(?:void|bool|int|auto)\s+close\s*\(")


def code_of(text):
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def check_file(path, text):
    """Yields one message for each place in `text` that closes a descriptor by itself."""
    code = code_of(text)
    found = [m.start() for m in GLOBAL_CLOSE.finditer(code)]
    if UNISTD.search(text):
        defined = {m.end() for m in DEFINITION.finditer(code)}
        found.extend(m.start() for m in BARE_CLOSE.finditer(code)
                     if code.index("(", m.start()) + 1 not in defined)
    for offset in sorted(found):
        line = code.count("\n", 0, offset) + 1
        yield f"{path}:{line}: closes a descriptor by hand; own it with tess::unique_fd"


def main():
    files = subprocess.run(["git", "ls-files", "*.cpp", "*.hpp", "*.h", "*.c", "*.inl"],
                           check=True, capture_output=True, text=True).stdout.split()
    bad = []
    checked = 0
    for path in files:
        if path == OWNER:
            continue
        checked += 1
        with open(path, encoding="utf-8", errors="replace") as f:
            bad.extend(check_file(path, f.read()))
    for line in bad:
        print(line)
    if bad:
        print(f"check-fds: {len(bad)} descriptor(s) closed outside {OWNER}")
        return 1
    print(f"check-fds: {checked} files, every descriptor closed through {OWNER}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
