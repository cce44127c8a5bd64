#!/usr/bin/env bash
# Builds, installs into build/demo-install and runs the console.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/deps.sh"
BUILD="$ROOT/build"
"$ROOT/scripts/build.sh" "$BUILD"
DEST="$BUILD/demo-install"
cmake --install "$BUILD" --prefix "$DEST" >/dev/null
echo "demo: installed into $DEST"
cd "$DEST"
if [[ -n "${DISPLAY:-}" ]]; then
  exec ./ostrel-cloud
else
  exec xvfb-run -a -s "-screen 0 1920x1080x24" ./ostrel-cloud
fi
