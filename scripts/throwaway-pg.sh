# Sourced by the test and benchmark scripts from the project folder: starts a throw-away
# PostgreSQL server on a random port, stops it when the calling script exits, and exports
# what the tests and the benchmark read to reach it.
rek2_scripts="$PWD/scripts"
pgdir=$(mktemp -d /tmp/rek2-pg.XXXXXX)
trap '"$rek2_scripts/pg-test-server.sh" stop "$pgdir"' EXIT
# A port another server on this machine took meanwhile fails the start: another port is tried.
REK2_TEST_PG_URL=""
for try in 1 2 3 4 5; do
  port=$(( 55000 + RANDOM % 5000 ))
  if REK2_TEST_PG_URL=$("$rek2_scripts/pg-test-server.sh" start "$pgdir" "$port"); then
    break
  fi
  echo "throw-away PostgreSQL did not start on port $port (try $try):" >&2
  tail -5 "$pgdir/server.log" >&2 2>/dev/null || true
  "$rek2_scripts/pg-test-server.sh" stop "$pgdir" || true
  REK2_TEST_PG_URL=""
done
[ -n "$REK2_TEST_PG_URL" ] || { echo "throw-away PostgreSQL did not start" >&2; false; }
export REK2_TEST_PG_URL
export REK2_TEST_PG_USER=rek2 REK2_TEST_PG_PASSWORD=rek2
export QT_QPA_PLATFORM=offscreen
