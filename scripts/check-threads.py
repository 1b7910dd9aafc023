#!/usr/bin/env python3
"""Fails when the programs' code starts a thread other than with tess::start_thread.

Every thread a program starts runs the thread start hooks first (among them the crash handler's
alternate signal stack, without which a thread whose stack runs out dies without a report), so
platform/base/thread_start.hpp is the one place that constructs a std::thread. Refused elsewhere:
a std::thread or std::jthread made from arguments (also by emplacing into a container of threads),
std::async, pthread_create and thrd_create. Declaring a std::thread that is given start_thread's
result is fine. Tests, benchmarks and build-time tools (tools/) may start threads as they like.
"""
import re
import subprocess
import sys

OWNER = "platform/base/thread_start.hpp"
EXEMPT_ROOTS = ("bench/", "tools/")

# Comments, string and character literals; replaced by blanks that keep the line breaks.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)

REFUSED = [
    (re.compile(r"\bstd::jthread\b"), "std::jthread"),
    (re.compile(r"\bstd::async\b"), "std::async"),
    (re.compile(r"\b(?:pthread_create|thrd_create)\b"), "a thread created by hand"),
    (re.compile(r"\bstd::thread\s*[({]"), "a std::thread made here"),
    (re.compile(r"\bstd::thread\s+\w+\s*[({]\s*[^\s)}]"), "a std::thread made here"),
]
THREAD_CONTAINER = re.compile(r"<\s*std::thread\s*>\s*(\w+)")
EMPLACE = r"\b{}\s*(?:\.|->)\s*emplace(?:_back|_front)?\s*\(\s*(?!tess::start_thread\b)"


def exempt(path):
    return path == OWNER or path.startswith(EXEMPT_ROOTS) or "tests" in path.split("/")[:-1]


def code_of(text):
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def check_file(path, text):
    """Yields one message for each place in `text` that starts a thread by itself."""
    code = code_of(text)
    found = []
    for pattern, what in REFUSED:
        found.extend((m.start(), what) for m in pattern.finditer(code))
    for name in set(THREAD_CONTAINER.findall(code)):
        found.extend((m.start(), "a std::thread emplaced here")
                     for m in re.finditer(EMPLACE.format(re.escape(name)), code))
    for offset, what in sorted(found):
        line = code.count("\n", 0, offset) + 1
        yield f"{path}:{line}: starts a thread by itself ({what}); use tess::start_thread"


def main():
    files = subprocess.run(["git", "ls-files", "*.cpp", "*.hpp", "*.h", "*.c", "*.inl"],
                           check=True, capture_output=True, text=True).stdout.split()
    bad = []
    checked = 0
    for path in files:
        if exempt(path):
            continue
        checked += 1
        with open(path, encoding="utf-8", errors="replace") as f:
            bad.extend(check_file(path, f.read()))
    for line in bad:
        print(line)
    if bad:
        print(f"check-threads: {len(bad)} thread(s) started outside {OWNER}")
        return 1
    print(f"check-threads: {checked} files, every thread started through {OWNER}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
