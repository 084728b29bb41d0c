#!/usr/bin/env bash
# The week a firm meets on PostgreSQL, timed with rek2cli as processes: five days of 20,000
# payouts collected and filed, then one day of N payouts collected, filed and checked, with
# the server's statistics in one of three states (autovacuum off throughout):
#   analysed  every table analysed after each load and each run
#   stale     the earlier days analysed, the last day's rows not (a day loaded after the last
#             ANALYZE, or on a server whose history is too large for autovacuum's threshold)
#   fresh     nothing ever analysed (a new installation's first bulk load)
# Usage (as root, from the project folder, after scripts/build.sh):
#   scripts/bench-week.sh stale [spread|issuer] [N]
set -u
mode=${1:?analysed, stale or fresh}; shape=${2:-spread}; n=${3:-100000}
cd "$(dirname "$0")/.."
cli="$PWD/${REK2_BUILD_DIR:-build}/bin/rek2cli"
home=$(mktemp -d /tmp/rek2-week.XXXXXX); pgdir=$(mktemp -d /tmp/rek2-week-pg.XXXXXX); port=$(( 56000 + RANDOM % 3000 ))
mkdir -p "$home/XML" "$home/XMLArhiv"
printf '[Splošno]\r\nXMLPath=./XML\r\nXMLArhiv=./XMLArhiv\r\nDebug=0\r\n' > "$home/rek2.ini"
url=$(scripts/pg-test-server.sh start "$pgdir" "$port")
trap 'scripts/pg-test-server.sh stop "$pgdir"' EXIT
bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)
sql() { runuser -u postgres -- "$bindir/psql" -h "$pgdir" -p "$port" -U postgres -q -d rek2 -c "$1"; }
sql "ALTER SYSTEM SET autovacuum = off"; sql "SELECT pg_reload_conf()" >/dev/null
export REK2_HOME="$home" REK2_PASSWORD=rek2
r() { (cd "$home" && "$cli" "$url" rek2 "$@"); }
timed() {
  local start; start=$(date +%s.%N)
  r "$@" >"$home/stdout" 2>"$home/stderr"; local rc=$?
  printf '%s: exit %s, %.1f s\n' "$*" "$rc" "$(echo "$(date +%s.%N) - $start" | bc)"
}
r init --host >/dev/null
day=$(date -d "-10 days" +%F)
for i in 5 4 3 2 1; do
  d=$(date -d "$day - $i days" +%F)
  r loadgen 20000 --shape spread --date "$d" --seed "$i" >/dev/null
  [ "$mode" != fresh ] && sql "ANALYZE"
  r collect "$d" >/dev/null; r xml "$d" "$d" >/dev/null 2>&1
  [ "$mode" = analysed ] && sql "ANALYZE"
done
r loadgen "$n" --shape "$shape" --date "$day" --seed 77 >/dev/null
[ "$mode" = analysed ] && sql "ANALYZE"
echo "statistics $mode, $shape day of $n payouts after five filed days of 20,000:"
timed collect "$day"
timed xml "$day" "$day"
timed check "$day" "$day"
