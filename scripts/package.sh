#!/usr/bin/env bash
# Builds the Debian package the way a packager does and checks it:
#   1. a Release build with Debian's default hardening flags (dpkg-buildflags) and
#      warnings as errors, tests included (built, and the unit tests run);
#   2. cpack -G DEB: build/…/ostrel-cloud_<version>_amd64.deb;
#   3. the package lists the expected files, the dependencies of its control file
#      resolve on this machine, and the program runs from the unpacked tree until
#      its version line appears.
# PKG_BUILD_DIR chooses the build tree (default build-release), JOBS the parallelism.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${PKG_BUILD_DIR:-$ROOT/build-release}"
JOBS="${JOBS:-$(nproc)}"

CPPFLAGS="$(dpkg-buildflags --get CPPFLAGS)"
CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS
echo "== Release build with: $CXXFLAGS $LDFLAGS =="
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_WERROR=ON \
    -DOSTREL_BUILD_TESTS=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
(cd "$BUILD" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$JOBS" -L unit)

echo "== package =="
(cd "$BUILD" && rm -f ostrel-cloud_*.deb && cpack -G DEB >/dev/null)
version="$(sed -n 's/^project(ostrel-cloud VERSION \([0-9.]*\) .*/\1/p' "$ROOT/CMakeLists.txt")"
deb="$BUILD/ostrel-cloud_${version}_amd64.deb"
[[ -f "$deb" ]] || { echo "package: $deb was not made" >&2; exit 1; }
echo "$deb"

fail=0
contents="$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')"
for path in /opt/ostrel-cloud/ostrel-cloud /opt/ostrel-cloud/static/qss/monitor.qss \
            /opt/ostrel-cloud/static/image/icon.ico /opt/ostrel-cloud/log/ \
            /usr/share/ostrel-cloud/config.ini /usr/share/ostrel-cloud/data.db \
            /usr/share/ostrel-cloud/ostrel-cloud-autostart.desktop \
            /usr/share/applications/ostrel-cloud.desktop \
            /usr/share/icons/hicolor/256x256/apps/ostrel-cloud.png \
            /usr/lib/systemd/user/ostrel-cloud.service; do
  grep -qxF "$path" <<<"$contents" || { echo "package: $path is missing" >&2; fail=1; }
done
# The station's own files are the maintainer script's: never in the package.
for path in /opt/ostrel-cloud/conf/config.ini /opt/ostrel-cloud/bin/data.db; do
  if grep -qxF "$path" <<<"$contents"; then echo "package: $path must not be shipped" >&2; fail=1; fi
done
dpkg-deb --info "$deb" postinst >/dev/null || { echo "package: no postinst" >&2; fail=1; }

# Every clause of Depends is met by an installed package (one alternative is enough).
depends="$(dpkg-deb -f "$deb" Depends)"
IFS=',' read -ra clauses <<<"$depends"
for clause in "${clauses[@]}"; do
  met=0
  IFS='|' read -ra alternatives <<<"$clause"
  for alt in "${alternatives[@]}"; do
    name="$(awk '{print $1}' <<<"$alt")"
    op="$(sed -n 's/.*(\s*\([<>=]*\).*/\1/p' <<<"$alt")"
    want="$(sed -n 's/.*([<>=]*\s*\([^) ]*\)\s*).*/\1/p' <<<"$alt")"
    installed="$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null || true)"
    [[ "$installed" == "install ok installed "* ]] || continue
    if [[ -z "$op" ]] || dpkg --compare-versions "${installed##* }" "$op" "$want"; then met=1; break; fi
  done
  ((met)) || { echo "package: dependency not met: $clause" >&2; fail=1; }
done

# Unpacked as dpkg would, and its maintainer script run on that tree (DPKG_ROOT), with
# the group commands stubbed: a first installation, then an upgrade over a station
# whose settings changed. Then --version, and a real start until the traffic log's
# version line.
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
dpkg-deb -e "$deb" "$tmp/control"
mkdir -p "$tmp/stubs"
for cmd in getent groupadd chgrp; do printf '#!/bin/sh\nexit 0\n' >"$tmp/stubs/$cmd"; chmod +x "$tmp/stubs/$cmd"; done
postinst() { PATH="$tmp/stubs:$PATH" DPKG_ROOT="$tmp/root" sh "$tmp/control/postinst" configure; }
base="$tmp/root/opt/ostrel-cloud"
postinst >/dev/null
cmp -s "$base/conf/config.ini" "$tmp/root/usr/share/ostrel-cloud/config.ini" ||
  { echo "package: the first installation did not install config.ini" >&2; fail=1; }
cmp -s "$base/bin/data.db" "$tmp/root/usr/share/ostrel-cloud/data.db" ||
  { echo "package: the first installation did not install data.db" >&2; fail=1; }
for dir in conf bin log; do
  mode="$(stat -c %A "$base/$dir")"
  [[ "${mode:4:3}" == rws ]] ||
    { echo "package: $dir is $(stat -c %A "$base/$dir"), not group-writable with setgid" >&2; fail=1; }
done
sed -i -e 's|^serial_port = .*|serial_port = /dev/ttyS4|' -e '/^backup_keep = /d' "$base/conf/config.ini"
sqlite3 "$base/bin/data.db" "INSERT INTO his_data (product_id, time) VALUES ('2012345678', 1)"
cp "$base/bin/data.db" "$tmp/station.db"
postinst >/dev/null
grep -qx 'serial_port = /dev/ttyS4' "$base/conf/config.ini" ||
  { echo "package: the upgrade lost serial_port" >&2; fail=1; }
grep -q '^backup_keep = ' "$base/conf/config.ini" ||
  { echo "package: the upgrade did not add backup_keep" >&2; fail=1; }
cmp -s "$base/bin/data.db" "$tmp/station.db" || { echo "package: the upgrade replaced data.db" >&2; fail=1; }
line="$("$base/ostrel-cloud" --version | head -n 1)"
[[ "$line" == "ostrel-cloud $version "* ]] || { echo "package: --version says '$line'" >&2; fail=1; }
QT_QPA_PLATFORM=offscreen "$base/ostrel-cloud" >"$tmp/run.out" 2>&1 &
pid=$!
seen=0
for _ in $(seq 1 150); do
  if grep -q "first start and the version is $version" "$base/log/data.log" 2>/dev/null; then seen=1; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
if ((seen)); then
  echo "package: the unpacked program started: $(grep -h 'first start' "$base/log/data.log")"
else
  echo "package: the unpacked program wrote no version line" >&2
  cat "$tmp/run.out" "$base/log/error.log" 2>/dev/null >&2 || true
  fail=1
fi
exit $fail
