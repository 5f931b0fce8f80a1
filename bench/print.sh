#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Prints pages of FILE to a PDF file through pdfview-tool print and renders the same pages at
# the same resolution in one process (pdfview-tool bench, whose first renders of each page are
# the figure), and sets wall time and peak memory side by side. A print also fits each page to
# an A4 sheet and writes the PDF; memory should stay flat however many pages print, so the print
# runs twice, on the first tenth of the range and on all of it. BUILD_DIR chooses the build
# directory (default: build-bench). A manual to try: /usr/share/R/doc/manual/refman.pdf from
# Debian's r-doc-pdf, pages 0-299.
#
#   bench/print.sh FILE [A-B] [DPI]
set -eu
[ $# -ge 1 ] && [ $# -le 3 ] || { echo "usage: $0 FILE [A-B] [DPI]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-"$root/build-bench"}
file=$1
range=${2:-0-299}
dpi=${3:-300}
first=${range%-*}
last=${range#*-}
tenth=$((first + (last - first + 1) / 10 - 1))
[ "$tenth" -ge "$first" ] || tenth=$first

cmake -S "$root" -B "$build" -DPDFVIEW_BUILD_BENCH=ON -DPDFVIEW_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j2 --target pdfview-tool >/dev/null
tool="$build/tools/pdfview-tool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall seconds and peak resident kilobytes of one run, written to $work/$1.time.
measure() {
    name=$1
    shift
    /usr/bin/time -f '%e %M' -o "$work/$name.time" "$@" >"$work/$name.json"
}

measure print-tenth "$tool" print "$file" --out "$work/tenth.pdf" --pages "$first-$tenth" --dpi "$dpi"
measure print "$tool" print "$file" --out "$work/all.pdf" --pages "$range" --dpi "$dpi"
scale=$(awk -v dpi="$dpi" 'BEGIN { printf "%.6f", dpi / 72 }')
measure render "$tool" bench "$file" --pages "$range" --scale "$scale"

# The first renders of the pages, in milliseconds, from the bench's "render_cold_ms" array.
render_ms=$(awk '/"render_cold_ms"/ { inside = 1; next }
                 inside && /\]/ { inside = 0 }
                 inside { gsub(/[ ,]/, ""); if ($0 != "null") sum += $0 }
                 END { printf "%.0f", sum }' "$work/render.json")
print_ms=$(sed -n 's/.*"print_ms": *\([0-9.]*\).*/\1/p' "$work/print.json")
pages=$((last - first + 1))
printf '%s, pages %s at %s dpi\n' "$(basename "$file")" "$range" "$dpi"
printf '  %-34s %10s %12s\n' "" "time (ms)" "peak (MiB)"
read -r _ kb <"$work/print-tenth.time"
printf '  %-34s %10s %12s\n' "print, first $((tenth - first + 1)) pages" \
    "$(sed -n 's/.*"print_ms": *\([0-9.]*\).*/\1/p' "$work/print-tenth.json" | cut -d. -f1)" \
    "$((kb / 1024))"
read -r _ kb <"$work/print.time"
printf '  %-34s %10s %12s\n' "print, $pages pages" "${print_ms%.*}" "$((kb / 1024))"
read -r _ kb <"$work/render.time"
printf '  %-34s %10s %12s\n' "render, $pages pages (first renders)" "$render_ms" "$((kb / 1024))"
awk -v p="$print_ms" -v r="$render_ms" 'BEGIN { if (r > 0) printf "  print / render time: %.2f (target <= 1.3)\n", p / r }'
