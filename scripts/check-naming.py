#!/usr/bin/env python3
"""Fails when a file breaks the naming rules of README "Adding a test":

- a source in a tests/ folder that defines tests is named `<what>_test.cpp`;
- a fuzz target is `fuzz/<what>_fuzz.cpp`;
- test suites and the tests in them are CamelCase (`TEST(RangeSet, MergesTouchingRanges)`);
- benchmark targets are named `bench_<area>...`.

Files that were named before the rules are listed in scripts/naming-exceptions.txt; the rules
hold for every other file, so new files follow them.
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TEST_MACRO = re.compile(r"^\s*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*([A-Za-z0-9_]+)\s*,\s*([A-Za-z0-9_]+)?",
                        re.M)
FUZZ_ENTRY = re.compile(r"\bLLVMFuzzerTestOneInput\b")
FUZZ_NAME = re.compile(r"(^|/)fuzz/[a-z0-9_]+_fuzz\.cpp$")
CAMEL = re.compile(r"^[A-Z][A-Za-z0-9]*$")
BENCHMARK = re.compile(r"tess_add_benchmark\(\s*([A-Za-z0-9_]+)")


def problems(path, text):
    if path.endswith("CMakeLists.txt"):
        for name in BENCHMARK.findall(text):
            if not name.startswith("bench_"):
                yield f"{path}: benchmark target {name} is not named bench_<area>..."
        return
    tests = TEST_MACRO.findall(text)
    if tests and "/tests/" in f"/{path}" and not path.endswith("_test.cpp"):
        yield f"{path}: a test source is named <what>_test.cpp"
    for suite in sorted({suite for suite, _ in tests}):
        if not CAMEL.match(suite):
            yield f"{path}: test suite {suite} is not CamelCase"
    for suite, name in tests:
        if name and not CAMEL.match(name):
            yield f"{path}: test {suite}.{name} is not CamelCase"
    if FUZZ_ENTRY.search(text) and not FUZZ_NAME.search(path):
        yield f"{path}: a fuzz target is named fuzz/<what>_fuzz.cpp"


def main():
    files = subprocess.run(["git", "ls-files", "*.cpp", "*CMakeLists.txt"],
                           check=True, capture_output=True, text=True).stdout.split()
    with open(os.path.join(HERE, "naming-exceptions.txt"), encoding="utf-8") as f:
        exceptions = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    bad = []
    for path in files:
        if path in exceptions:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            bad.extend(problems(path, f.read()))
    for line in bad:
        print(line)
    if bad:
        print(f"check-naming: {len(bad)} name(s) against the rules of README \"Adding a test\"")
        return 1
    print(f"check-naming: {len(files) - len(exceptions)} files follow the naming rules")
    return 0


if __name__ == "__main__":
    sys.exit(main())
