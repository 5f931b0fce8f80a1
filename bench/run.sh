#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds bench_render with the benchmark option and runs it. Arguments go to bench_render:
# [FILE.pdf] [--page N] [--password P] [--repetitions N]; without a file it renders a heavy
# page it generates. BUILD_DIR chooses the build directory (default: build-bench).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-"$root/build-bench"}
cmake -S "$root" -B "$build" -DPDFVIEW_BUILD_BENCH=ON -DPDFVIEW_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j2 --target bench_render
exec "$build/bench/bench_render" "$@"
