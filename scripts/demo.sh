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
first=$(date -d "$last -183 days" +%F)
filed=$(date -d "$month -1 day" +%F)
cli collect "$first" "$filed"
# Later tax payments wait for their original's EDP number: the first run writes the originals
# and says so for each of the others.
cli xml "$first" "$filed" 2>/dev/null
# The history of a back office (see the "Pregled" tab): the tax authority's EDP numbers on the
# filed returns, one return whose filing did not go through, a return corrected twice and a
# cancellation not filed yet.
dvs=$(sqlite3 "$out/demo.db" "SELECT NZV FROM REK2_SIF WHERE SSF='DVS_IZP'")
# One return a line, its fields separated by "|" (empty ones kept).
history() { "$build/bin/rek2cli" "$out/demo.db" demo demo history "$first" "$filed" | tr '\t' '|'; }
iso() { echo "$1" | awk -F. '{ print $3 "-" $2 "-" $1 }'; }
n=0
edp_all() { # EDP numbers for every return without one, but the one of id $1
  while IFS='|' read -r id type edp payout paid rest; do
    if [ -z "$edp" ] && [ "$id" != "$1" ]; then
      n=$((n + 1))
      cli edp "$id" "EDP-$dvs-$(date -d "$(iso "$payout")" +%Y)-$((1000 + n))"
    fi
  done < <(history)
}
unfiled=$(history | sed -n 5p | cut -d'|' -f1)
edp_all "$unfiled"
cli xml "$first" "$filed" 2>/dev/null # the later tax payments of the filed originals
edp_all "$unfiled"
# The last original without a tax-payment date is corrected twice; the one before it cancelled.
mapfile -t open_originals < <(history | awk -F'|' '$2 == "O" && $5 == "" && $3 != "" { print $1 "|" $4 }')
correct() { # popravek or storno of id $2, written as XML and, with $3, filed
  local day new
  day=$(iso "$(printf '%s' "$4")")
  new=$("$build/bin/rek2cli" "$out/demo.db" demo demo "$1" "$2" 2>/dev/null)
  cli xml "$day" "$day" "$new"
  if [ -n "$3" ]; then n=$((n + 1)); cli edp "$new" "EDP-$dvs-$(date -d "$day" +%Y)-$((1000 + n))"; fi
}
IFS='|' read -r chain chain_day <<<"${open_originals[-1]}"
IFS='|' read -r cancelled cancelled_day <<<"${open_originals[-2]}"
correct popravek "$chain" filed "$chain_day"
correct popravek "$chain" "" "$chain_day"
correct storno "$cancelled" "" "$cancelled_day"
cli collect "$month" "$last"
export REK2_PERIOD="$month:$last"
# The history tab, when opened, shows the last months filed.
export REK2_PREGLED="$(date -d "$month -75 days" +%F):$filed"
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
