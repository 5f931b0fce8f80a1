#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds every benchmark, collects the corpus when it is missing, and prints one table: our
# document classes against MuPDF called directly and against pdfium inside QtPdf, interleaved,
# per document and as geometric means; then the page view scrolling a long document when
# bench_scroll is there. Arguments go to bench_suite (e.g. --repetitions N); BUILD_DIR chooses
# the build directory (default: build-bench), CORPUS the corpus (default: BUILD_DIR/corpus).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-"$root/build-bench"}
corpus=${CORPUS:-"$build/corpus"}

# QtPdf is the peer the benchmark compares with; the library itself never links it.
if ! dpkg -s qtpdf5-dev >/dev/null 2>&1; then
    apt-get install -y --no-install-recommends qtpdf5-dev >/dev/null
fi
cmake -S "$root" -B "$build" -DPDFVIEW_BUILD_BENCH=ON -DPDFVIEW_BUILD_TESTS=ON >/dev/null
targets="bench_suite bench_corpus bench_render pdfview-tool"
[ -f "$root/bench/bench_scroll.cpp" ] && targets="$targets bench_scroll"
cmake --build "$build" -j2 --target $targets

ls "$corpus"/*.pdf >/dev/null 2>&1 || BUILD_DIR="$build" "$root/bench/corpus.sh" "$corpus"

export QT_QPA_PLATFORM=offscreen
"$build/bench/bench_suite" --search-rounds 3 "$@" "$corpus"/*.pdf
if [ -x "$build/bench/bench_scroll" ]; then
    echo
    echo "page view scrolling a long document (bench_scroll):"
    "$build/bench/bench_scroll"
fi
