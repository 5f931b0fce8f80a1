#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each for a bounded time:  scripts/fuzz.sh [SECONDS]   (default 600 seconds per fuzzer)
# The corpora grow under build-fuzz/tests/fuzz/corpus; crashes land next to them.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPDFVIEW_SANITIZE=address,undefined -DPDFVIEW_FUZZ=ON -DPDFVIEW_BUILD_EXAMPLES=OFF \
    -DPDFVIEW_FUZZ_SECONDS="$seconds"
cmake --build "$build" -j"$(nproc)" --target makeseeds fuzz_engine fuzz_componentindex fuzz_document \
    fuzz_form
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -L fuzz --timeout $((seconds * 2 + 120))
