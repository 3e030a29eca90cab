#!/usr/bin/env bash
# Builds the two Debian packages from the build tree, checks their metadata and
# lintian's verdict, unpacks them and runs both programs from where they unpack.
# Usage: package_test.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
gui=$(ls "$work"/varn-lab_*.deb)
cli=$(ls "$work"/varn-headless_*.deb)
echo "built $(basename "$gui") and $(basename "$cli")"

fail() { echo "FAIL: $*"; exit 1; }

# The metadata: libraries found by dpkg-shlibdeps, Qt's SVG plugin for the
# icon, the sound bridges recommended; the command-line package needs none
# of Qt's graphical libraries.
depends=$(dpkg-deb -f "$gui" Depends)
for lib in libqt6gui6 libqt6widgets6 libqt6svg6 libasound2 libcanberra0 libc6; do
  [[ $depends == *"$lib"* ]] || fail "varn-lab Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$gui" Recommends)" = "libasound2-plugins, libcanberra-pulse, sound-theme-freedesktop" ] ||
  fail "Recommends: $(dpkg-deb -f "$gui" Recommends)"
depends=$(dpkg-deb -f "$cli" Depends)
for lib in libc6 libpng16-16; do
  [[ $depends == *"$lib"* ]] || fail "varn-headless Depends lacks $lib: $depends"
done
for lib in libqt6gui6 libqt6widgets6 libgl1 libegl1 libopengl0; do
  [[ $depends != *"$lib"* ]] || fail "varn-headless depends on $lib: $depends"
done

# lintian: no error, no warning but the one every first upload gets, and no
# tag about hardening or sections a packaged binary should not carry.
for deb in "$gui" "$cli"; do
  lintian --tag-display-limit 0 -I "$deb" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  ! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
  ! grep '^W: ' "$work/lintian.log" | grep -qv 'initial-upload-closes-no-bugs' || fail "lintian reports warnings"
  ! grep -qE 'hardening-|binary-has-unneeded-section' "$work/lintian.log" || fail "lintian: hardening or sections"
done

root="$work/root"
dpkg-deb -x "$gui" "$root"
dpkg-deb -x "$cli" "$root"
for file in usr/bin/varn-lab usr/bin/varn-headless \
    usr/share/man/man1/varn-lab.1.gz usr/share/man/man1/varn-headless.1.gz \
    usr/share/bash-completion/completions/varn-headless \
    usr/share/applications/org.varnlab.acousticlab.desktop \
    usr/share/metainfo/org.varnlab.acousticlab.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/varn-lab.svg \
    usr/share/varn-lab/experiments/double-slit.varn.json \
    usr/share/doc/varn-lab/copyright usr/share/doc/varn-headless/copyright \
    usr/share/doc/varn-headless/json-summary.md usr/share/doc/varn-headless/scene-format.md; do
  [ -e "$root/$file" ] || fail "missing $file"
done
for size in 16 22 24 32 48 64 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/varn-lab.png" | grep -q "PNG image data, $size x $size" ||
    fail "no ${size}px icon"
done
# Each file in one package only.
dpkg-deb -c "$gui" | awk '{print $6}' | grep -v '/$' | sort >"$work/gui.list"
dpkg-deb -c "$cli" | awk '{print $6}' | grep -v '/$' | sort >"$work/cli.list"
[ -z "$(comm -12 "$work/gui.list" "$work/cli.list")" ] || fail "in both packages: $(comm -12 "$work/gui.list" "$work/cli.list")"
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
# The man pages render without complaint and have the sections a reader looks for.
for page in varn-lab varn-headless; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION EXAMPLES ENVIRONMENT FILES "SEE ALSO"; do
    grep -q "^$section" <<<"$text" || fail "man $page has no $section"
  done
  ! grep -q "docs/" <<<"$text" || fail "man $page names a source-tree path"
done
echo "package ok"
