#!/bin/sh
# Runs a test program with umockdev's preload library. Under AddressSanitizer the preload comes
# before the sanitizer's runtime, which is harmless here, so the link-order check is turned off.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" exec umockdev-wrapper "$@"
