#!/usr/bin/env bash
# Builds the Debian package (velmo_<version>_<arch>.deb) and checks it: control fields and
# contents, the desktop entry and AppStream metainfo validated, the manual pages rendered without
# warnings, and the packaged programs run from an extracted copy.
#
#   scripts/package.sh     reuses build/ when it is configured (as scripts/test.sh leaves it:
#                          only the installed programs are brought up to date), else configures a
#                          Release build without tests in build-package/
#
# The package lands in <build>/package/; its binaries are stripped.
set -euo pipefail
cd "$(dirname "$0")/.."

# Packaging tools on top of the build's own packages: dpkg-shlibdeps, appstreamcli,
# desktop-file-validate, man.
scripts/deps.sh dpkg-dev appstream desktop-file-utils man-db

jobs=$(nproc 2>/dev/null || echo 2)
build=${VELMO_BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  build="build-package"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF \
    -DVELMO_BUILD_BENCH=OFF >/dev/null
else
  cmake "$build" >/dev/null  # picks up install rules added since it was configured
fi
cmake --build "$build" -j "$jobs" --target velmo_installed

out="$build/package"
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$PWD/package" >/dev/null)
rm -rf "$out/_CPack_Packages"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$out/velmo_${version}_${arch}.deb"

passed=0
failed=0
check() {  # check NAME COMMAND...: runs the command, counts and reports the result
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name" >&2
  fi
}

if [ ! -f "$deb" ]; then
  echo "FAILED: no $deb; cpack made: $(ls "$out")" >&2
  exit 1
fi
echo "$deb ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb --info "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
control_fields() {
  [ "$(field Package)" = velmo ] && [ "$(field Version)" = "$version" ] &&
    [ "$(field Architecture)" = "$arch" ] && [ -n "$(field Maintainer)" ] &&
    [ -n "$(field Description)" ] || return 1
  # Computed from the binaries: Qt, libcurl and the C++ runtime must be there, with versions.
  local depends
  depends=$(field Depends)
  local names
  names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
  for lib in libqt6widgets6 libcurl4 libstdc++6 libc6 qt6-qpa-plugins; do
    grep -Fxq "$lib" <<<"$names" || { echo "Depends lacks $lib: $depends" >&2; return 1; }
  done
}
check "control fields" control_fields

# Exactly these files: no test, benchmark or fuzz program, nothing under /usr/local.
expected=$(cat <<LIST
./usr/bin/velmo
./usr/bin/velmo-cli
./usr/share/applications/com.velmo.app.desktop
./usr/share/icons/hicolor/128x128/apps/com.velmo.app.png
./usr/share/icons/hicolor/16x16/apps/com.velmo.app.png
./usr/share/icons/hicolor/24x24/apps/com.velmo.app.png
./usr/share/icons/hicolor/256x256/apps/com.velmo.app.png
./usr/share/icons/hicolor/32x32/apps/com.velmo.app.png
./usr/share/icons/hicolor/48x48/apps/com.velmo.app.png
./usr/share/icons/hicolor/512x512/apps/com.velmo.app.png
./usr/share/icons/hicolor/64x64/apps/com.velmo.app.png
./usr/share/icons/hicolor/scalable/apps/com.velmo.app.svg
./usr/share/man/man1/velmo-cli.1.gz
./usr/share/man/man1/velmo.1.gz
./usr/share/metainfo/com.velmo.app.metainfo.xml
LIST
)
contents() {
  local listing files
  listing=$(dpkg-deb --contents "$deb")
  echo "$listing"
  files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | LC_ALL=C sort)
  [ "$files" = "$(LC_ALL=C sort <<<"$expected")" ] ||
    { diff <(echo "$expected" | LC_ALL=C sort) <(echo "$files") >&2; return 1; }
  # Installed as root, readable by all; the programs executable.
  ! awk '{print $2}' <<<"$listing" | grep -qv '^root/root$' &&
    awk '$6 ~ /^\.\/usr\/bin\/./ && $1 != "-rwxr-xr-x" {bad=1} END {exit bad}' <<<"$listing"
}
check "contents" contents

x=$(mktemp -d)
trap 'rm -rf "$x"' EXIT
dpkg-deb -x "$deb" "$x"

check "metainfo" appstreamcli validate --no-net --pedantic "$x/usr/share/metainfo/com.velmo.app.metainfo.xml"
check "desktop entry" desktop-file-validate "$x/usr/share/applications/com.velmo.app.desktop"

# The metainfo's newest release is this version (a version bump needs its release entry).
metainfo_release() {
  grep -q "<release version=\"$version\"" "$x/usr/share/metainfo/com.velmo.app.metainfo.xml" ||
    { echo "com.velmo.app.metainfo.xml has no <release version=\"$version\">" >&2; return 1; }
}
check "metainfo release" metainfo_release

manual() {
  local page warnings
  for page in velmo velmo-cli; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 \
      "$x/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page.1: $warnings" >&2; return 1; }
    zcat "$x/usr/share/man/man1/$page.1.gz" | grep -q "Velmo $version" ||
      { echo "$page.1 does not name version $version" >&2; return 1; }
  done
}
check "manual pages" manual

stripped() {
  local bin
  for bin in velmo velmo-cli; do
    if readelf -S "$x/usr/bin/$bin" | grep -Eq '\.debug_|\.symtab'; then
      echo "$bin is not stripped" >&2
      return 1
    fi
  done
}
check "stripped" stripped

# Every library the programs link resolves on this system.
libraries() {
  ! ldd "$x/usr/bin/velmo" "$x/usr/bin/velmo-cli" | grep 'not found'
}
check "libraries" libraries

# The packaged command-line client works from the extracted copy, without a server.
cli() {
  local cli="$x/usr/bin/velmo-cli" devices help paths
  # Outputs are read whole before they are searched: grep -q stops reading at its first match,
  # and a writer cut off mid-output fails the pipe.
  help=$("$cli" --help) || return 1
  grep -q -- '--demo' <<<"$help" || return 1
  devices=$("$cli" --demo command l4 toggle --then devices) || return 1
  [ "$(grep -c '"id":' <<<"$devices")" -ge 36 ] || { echo "velmo-cli --demo: $devices" >&2; return 1; }
  paths=$(VELMO_STORAGE_DIR="$x/storage" "$cli" config path) || return 1
  grep -q "$x/storage/config.json" <<<"$paths"
}
check "velmo-cli --demo" cli

# The packaged application starts and runs its event loop on Qt's offscreen platform.
app() {
  local rc=0
  HOME="$x/home" XDG_DATA_HOME="$x/home/data" QT_QPA_PLATFORM=offscreen \
    timeout 5 "$x/usr/bin/velmo" >"$x/app.log" 2>&1 || rc=$?
  [ "$rc" -eq 124 ] || { echo "velmo exited with $rc:" >&2; cat "$x/app.log" >&2; return 1; }
}
check "velmo starts" app

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
