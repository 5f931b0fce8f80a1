#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Collects the benchmark corpus into DIR (default: build-bench/corpus), outside what is
# committed: real PDFs from Debian documentation packages (installed here when missing) plus
# generated documents. Prints what it collected. BUILD_DIR chooses the build directory whose
# bench_corpus writes the generated part (default: build-bench).
#
#   bench/corpus.sh [DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-"$root/build-bench"}
corpus=${1:-"$build/corpus"}
[ $# -le 1 ] || { echo "usage: $0 [DIR]" >&2; exit 2; }

# Package, file it carries, and what it stands for in the corpus.
documents="
r-doc-pdf /usr/share/R/doc/manual/R-exts.pdf long-manual
octave-doc /usr/share/doc/octave/octave.pdf long-manual-with-plots
gnuplot-doc /usr/share/doc/gnuplot/gnuplot.pdf vector-plots
asymptote-doc /usr/share/doc/asymptote/asymptote.pdf vector-drawings
"
# No Debian package ships a small Chinese PDF; the generator sets Chinese text in this font.
cjk_package=fonts-wqy-microhei
cjk_font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

missing=""
set -- $documents
while [ $# -ge 3 ]; do
    [ -f "$2" ] || missing="$missing $1"
    shift 3
done
[ -f "$cjk_font" ] || missing="$missing $cjk_package"
if [ -n "$missing" ]; then
    echo "installing:$missing"
    apt-get install -y --no-install-recommends $missing >/dev/null
fi

mkdir -p "$corpus"
set -- $documents
while [ $# -ge 3 ]; do
    cp "$2" "$corpus/"
    echo "the" > "$corpus/$(basename "$2").search"
    shift 3
done

cmake -S "$root" -B "$build" -DPDFVIEW_BUILD_BENCH=ON -DPDFVIEW_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j2 --target bench_corpus pdfview-tool >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/bench_corpus" "$corpus" --cjk-font "$cjk_font"

echo "corpus in $corpus:"
for file in "$corpus"/*.pdf; do
    pages=$("$build/tools/pdfview-tool" info "$file" | sed -n 's/.*"pages": *\([0-9]*\).*/\1/p')
    printf '  %-32s %6s pages %10s bytes  search "%s"\n' "$(basename "$file")" "$pages" \
        "$(wc -c < "$file")" "$(cat "$file.search")"
done
