#!/usr/bin/env bash
# Sets up the machine, builds, creates the demo database demo/out/demo.db (replacing an
# old one) with its settings file, and opens the window on it. The program folder of the
# demo is demo/out: rek2.ini, Log.txt and the XML folders are written there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build="${REK2_BUILD_DIR:-build}"
out="$PWD/demo/out"
mkdir -p "$out"
rm -rf "$out/demo.db" "$out/rek2.ini" "$out/XML" "$out/XMLArhiv" "$out/rek2.png"
export REK2_HOME="$out"
"$build/bin/rek2cli" "$out/demo.db" demo demo init --host
"$build/bin/rek2cli" "$out/demo.db" demo demo demo
# A back office at work: the months before last filed, the last month collected and open.
cli() { "$build/bin/rek2cli" "$out/demo.db" demo demo "$@" >/dev/null; }
last=$(date -d yesterday +%F)
month=$(date -d "$last -30 days" +%F)
cli collect "$(date -d "$last -183 days" +%F)" "$(date -d "$month -1 day" +%F)"
cli xml "$(date -d "$last -183 days" +%F)" "$(date -d "$month -1 day" +%F)"
cli collect "$month" "$last"
export REK2_PERIOD="$month:$last"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running on Qt's offscreen platform; the window saves a screenshot to demo/out/rek2.png and quits."
  export QT_QPA_PLATFORM=offscreen
  export REK2_SCREENSHOT="$out/rek2.png"
fi
if [ ! -x "$build/bin/rek2" ]; then
  echo "The window program $build/bin/rek2 was not built." >&2
  exit 1
fi
exec "$build/bin/rek2" "$out/demo.db" demo demo
