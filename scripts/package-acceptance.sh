#!/usr/bin/env bash
# The Debian package as a firm's administrator meets it: built and checked (lintian, both
# systemd units), installed with apt, `rek2cli --help`, and the daily service's own command
# run as the service's user, with its environment file and a password file, against a
# throw-away PostgreSQL holding yesterday's payouts. Meant for a brand-new Debian 12:
#   ../shared/fresh-machine.sh 'bash scripts/package-acceptance.sh'
# It installs the package on the machine it runs on, and at the end removes and purges it:
# no timer link and no password file may stay, the state folder does.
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
# The state folder, made by the package: the service user's and group's only.
[ "$(stat -c '%a %U:%G' /var/lib/rek2)" = "750 rek2:rek2" ] || { stat -c '%a %U:%G' /var/lib/rek2; exit 1; }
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

# Remove with the timer enabled, then purge.
systemctl enable rek2-daily.timer >/dev/null 2>&1 || deb-systemd-helper enable rek2-daily.timer
links() { find /etc/systemd/system -name 'rek2-daily.*' 2>/dev/null; }
[ -n "$(links)" ] || { echo "the timer's enable link was not made"; exit 1; }
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q rek2 >/dev/null
[ -z "$(links)" ] || { echo "remove left: $(links)"; exit 1; }
[ -f /etc/rek2/daily.password ] # the administrator's set-up stays until purge
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q rek2 >/dev/null
[ ! -e /etc/rek2/daily.password ] && [ ! -e /etc/rek2/daily.env ] || { echo "purge left the password or env file"; exit 1; }
[ -d /var/lib/rek2/XML ] # the filed returns' files stay
echo "== remove and purge: no timer link, no password file; /var/lib/rek2 kept"
echo "package acceptance passed"
