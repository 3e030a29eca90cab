#!/bin/sh
# Builds the lab's browser edition into build/web and serves it on
# localhost: scripts/web.sh [--build-only] [--port N]
# Needs Debian's emscripten (emcc, emcmake) and node.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
port=8080
serve=1
while [ $# -gt 0 ]; do
  case $1 in
    --build-only) serve=0 ;;
    --port)
      [ $# -ge 2 ] || { echo "web.sh: --port needs a number" >&2; exit 2; }
      port=$2
      shift ;;
    --port=*) port=${1#--port=} ;;
    -h|--help)
      echo "usage: scripts/web.sh [--build-only] [--port N]"
      exit 0 ;;
    *) echo "web.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done

cd "$root"
# Only what the browser edition needs, and only when something is missing:
# Debian's emscripten, the acorn parser its linker runs under node, node
# itself for the server, and CMake.
missing=""
for p in emscripten node-acorn nodejs cmake make; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "installing:$missing"
  $sudo apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi

# emscripten's JavaScript optimiser finds Debian's acorn here.
export NODE_PATH=/usr/share/nodejs
emcmake cmake --preset web >/dev/null
cmake --build build/web-cmake -j2 --target varn_lab_web varn_sound_web

site=build/web
rm -rf "$site"
mkdir -p "$site/experiments" "$site/scenes"
cp web/index.html web/style.css web/app.js web/sound_worklet.js "$site/"
cp build/web-cmake/web/varn_lab.js build/web-cmake/web/varn_lab.wasm \
   build/web-cmake/web/varn_sound.wasm "$site/"
cp data/varn-lab.svg "$site/icon.svg"
cp data/experiments/*.varn.json "$site/experiments/"
cp data/scenes/*.varn.json "$site/scenes/"
# The lists the page fetches: file names and titles, in name order.
node -e '
  const fs = require("fs");
  for (const dir of process.argv.slice(1)) {
    const names = fs.readdirSync(dir).filter((n) => n.endsWith(".varn.json")).sort();
    const list = names.map((file) => {
      let title = "";
      try { title = JSON.parse(fs.readFileSync(dir + "/" + file, "utf8")).title ?? ""; } catch {}
      return { file, title };
    });
    fs.writeFileSync(dir + "/index.json", JSON.stringify(list, null, 1) + "\n");
  }' "$site/experiments" "$site/scenes"

size=$(cd "$site" && find . -type f | sort | xargs -I{} sh -c 'gzip -9c "{}" | wc -c' | awk '{s+=$1} END {print s}')
echo "web.sh: built $site ($size bytes gzip -9)"

if [ "$serve" = 1 ]; then
  exec node web/serve.mjs "$site" "$port"
fi
