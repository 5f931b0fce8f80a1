#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the whole test suite with sanitizers and runs it.
#   scripts/sanitize.sh            AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   scripts/sanitize.sh thread     ThreadSanitizer, the worker, stress and view tests
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-address}

if [ "$mode" = thread ]; then
  build=build-tsan
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPDFVIEW_SANITIZE=thread \
        -DPDFVIEW_BUILD_EXAMPLES=OFF
  cmake --build "$build" -j"$(nproc)"
  # Qt's own locks are futexes the sanitizer cannot see; the suppressions name only Qt internals.
  TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp second_deadlock_stack=1 halt_on_error=1" QT_NO_GLIB=1 \
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure \
        -R 'tst_(renderworker|stress|search|pdfdocument|pageoperations|textoperations|fpdfengine|pdfgraphicsview|graphicspageitem|bandedrenderer)$'
else
  build=build-asan
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPDFVIEW_SANITIZE=address,undefined \
        -DPDFVIEW_BUILD_EXAMPLES=OFF
  cmake --build "$build" -j"$(nproc)"
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1" \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE install
fi
