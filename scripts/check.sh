#!/usr/bin/env bash
# Style gates that CI runs before the tests:
#   1. clang-format (.clang-format) on every C++ file of the repository;
#   2. clang-tidy (.clang-tidy: bugprone, performance, concurrency, function
#      size) on src/, warnings as errors.
# CHECK_FIX=1 reformats instead of failing on step 1. JOBS sets the parallelism.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/deps.sh"
cd "$ROOT"
JOBS="${JOBS:-$(nproc)}"

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${CHECK_FIX:-0}" == 1 ]]; then
  clang-format-14 -i "${files[@]}"
else
  echo "== clang-format: ${#files[@]} files"
  clang-format-14 --dry-run -Werror "${files[@]}"
fi

# A configured tree is enough: clang-tidy needs the compile commands, not objects.
TIDY="${TIDY_BUILD_DIR:-$ROOT/build-tidy}"
cmake -S "$ROOT" -B "$TIDY" -G Ninja -DOSTREL_BUILD_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
echo "== clang-tidy: src/"
run-clang-tidy-14 -p "$TIDY" -j "$JOBS" -quiet "$ROOT/src/" >"$TIDY/tidy.log" 2>&1 || {
  grep -E "error:|warning:" -A3 "$TIDY/tidy.log" | sed 's/\x1b\[[0-9;]*m//g' | head -200
  echo "clang-tidy found problems (full log: $TIDY/tidy.log)" >&2
  exit 1
}
echo "style gates passed"
