#!/usr/bin/env bash
# The Debian package as a firm's administrator meets it: built and checked (lintian, both
# systemd units), installed with apt, `rek2cli --help`, and the daily service's own command
# run as the service's user, with its environment file and a password file, against a
# throw-away PostgreSQL holding yesterday's payouts. Meant for a brand-new Debian 12:
#   ../shared/fresh-machine.sh 'bash scripts/package-acceptance.sh'
# It installs the package on the machine it runs on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if ! command -v systemd-analyze >/dev/null; then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends systemd >/dev/null
fi
scripts/build.sh
scripts/package-check.sh
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$PWD/$(ls "${REK2_BUILD_DIR:-build}"/rek2_*.deb)" >/dev/null
echo "== installed: $(rek2cli --version)"
rek2cli --help >/dev/null

source scripts/throwaway-pg.sh
db="$REK2_TEST_PG_URL"
day=$(date -d yesterday +%F)
# The back office: host tables and one spread day of payouts (the tool's own generator).
REK2_HOME=$(mktemp -d) rek2cli "$db" rek2 rek2 init --host >/dev/null
REK2_HOME=$(mktemp -d) rek2cli "$db" rek2 rek2 loadgen 400 --shape spread --date "$day" >/dev/null

# The administrator's part, as the README's administration section says.
install -d -m 755 /etc/rek2
printf 'rek2\n' >/etc/rek2/daily.password
chown root:rek2 /etc/rek2/daily.password && chmod 640 /etc/rek2/daily.password
cat >/etc/rek2/daily.env <<ENV
REK2_DATABASE=$db
REK2_USER=rek2
REK2_PASSWORD_FILE=/etc/rek2/daily.password
ENV
chown root:rek2 /etc/rek2/daily.env && chmod 640 /etc/rek2/daily.env
sed -i "s/^;SfDogDvcOdt=.*/SfDogDvcOdt='DO1'/; s|^;XMLPath=.*|XMLPath=/var/lib/rek2/XML|; s|^;XMLArhiv=.*|XMLArhiv=/var/lib/rek2/Arhiv|" /etc/rek2/rek2.ini
install -d -o rek2 -g rek2 /var/lib/rek2

# The unit's ExecStart, with the unit's environment, as its user.
unit=/usr/lib/systemd/system/rek2-daily.service
set -a; source /etc/rek2/daily.env; set +a
status=0
runuser -u rek2 -- env HOME=/var/lib/rek2 REK2_HOME=/var/lib/rek2 REK2_SETTINGS=/etc/rek2/rek2.ini \
  REK2_DATABASE="$REK2_DATABASE" REK2_USER="$REK2_USER" REK2_PASSWORD_FILE="$REK2_PASSWORD_FILE" \
  /usr/bin/rek2cli "$REK2_DATABASE" "$REK2_USER" daily --date "$day" || status=$?
grep -q '^ExecStart=/usr/bin/rek2cli ${REK2_DATABASE} ${REK2_USER} daily$' "$unit"
files=$(ls /var/lib/rek2/XML/*.xml 2>/dev/null | wc -l)
echo "== daily: exit $status, $files XML files in /var/lib/rek2/XML"
[ "$status" -eq 0 ] || [ "$status" -eq 3 ]
[ "$files" -gt 0 ]
echo "package acceptance passed"
