#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Puts the licence identifier on the first comment line of every tracked source file that lacks
# one: C and C++ sources and headers, CMake files and shell scripts (below a shebang line).
# Running it again changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly identifier="SPDX-License-Identifier: AGPL-3.0-or-later"

tagged() { head -n 3 "$1" | grep -q "SPDX-License-Identifier:"; }

add() {
    local file=$1 marker=$2 tmp
    tmp=$(mktemp)
    if [ "$(head -c 2 "$file")" = "#!" ]; then
        { head -n 1 "$file"; echo "$marker $identifier"; tail -n +2 "$file"; } >"$tmp"
    else
        { echo "$marker $identifier"; cat "$file"; } >"$tmp"
    fi
    # Keeps the file's mode (scripts stay executable).
    cat "$tmp" >"$file"
    rm -f "$tmp"
    echo "$file"
}

git ls-files -z -- '*.h' '*.cpp' '*.c' | while IFS= read -r -d '' file; do
    tagged "$file" || add "$file" "//"
done
git ls-files -z -- '*CMakeLists.txt' '*.cmake' '*.sh' .ci/run | while IFS= read -r -d '' file; do
    tagged "$file" || add "$file" "#"
done
