#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks its metadata and
# lintian's verdict, unpacks it and runs both programs from where it unpacked.
# Usage: package_test.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
echo "built $(basename "$deb")"

fail() { echo "FAIL: $*"; exit 1; }

# The metadata: libraries found by dpkg-shlibdeps, the sound bridges recommended.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6gui6 libqt6widgets6 libasound2 libcanberra0 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "libasound2-plugins, libcanberra-pulse, sound-theme-freedesktop" ] ||
  fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"

# lintian: warnings are allowed, errors are not.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/varn-lab usr/bin/varn-headless \
    usr/share/man/man1/varn-lab.1.gz usr/share/man/man1/varn-headless.1.gz \
    usr/share/bash-completion/completions/varn-headless \
    usr/share/applications/org.varnlab.acousticlab.desktop \
    usr/share/metainfo/org.varnlab.acousticlab.metainfo.xml \
    usr/share/doc/varn-lab/copyright; do
  [ -e "$root/$file" ] || fail "missing $file"
done
# Stripped, as lintian would otherwise say.
file "$root/usr/bin/varn-headless" | grep -q ", stripped" || fail "varn-headless is not stripped"

# Run with nothing of the build around: no display, no sound server.
clean=(env -i PATH=/usr/bin:/bin HOME="$work")
version=$(grep -o '^project(varn_lab VERSION [0-9.]*' "$(dirname "$0")/../../CMakeLists.txt" | awk '{print $3}')
[ "$("${clean[@]}" "$root/usr/bin/varn-headless" --version | head -n1)" = "varn-headless $version" ] ||
  fail "varn-headless --version"
[ "$("${clean[@]}" "$root/usr/bin/varn-lab" --version | head -n1)" = "varn-lab $version" ] ||
  fail "varn-lab --version"
"${clean[@]}" "$root/usr/bin/varn-lab" --help | grep -q '^usage: varn-lab' || fail "varn-lab --help"
"${clean[@]}" "$root/usr/bin/varn-headless" --scene room --ticks 30 --image "$work/room.png" ||
  fail "varn-headless run"
file "$work/room.png" | grep -q "PNG image data, 192 x 116" || fail "no picture: $(file "$work/room.png")"
# The man pages render without complaint.
for page in varn-lab varn-headless; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
done
echo "package ok"
