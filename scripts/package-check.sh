#!/usr/bin/env bash
# Builds the Debian package and checks it as a firm's administrator would: lintian without
# errors or warnings, both systemd units accepted, and the package's file list. Run after scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${REK2_BUILD_DIR:-build}"
(cd "$build" && rm -f rek2_*.deb rek2-dbgsym_*.ddeb rek2-dbgsym_*.deb && cpack >/dev/null)
deb=$(ls "$build"/rek2_*.deb)
echo "== $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
echo "== files"
dpkg-deb --contents "$deb" | awk '{ print $1, $6 }'
for f in usr/bin/rek2 usr/bin/rek2cli; do
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./$f" >"$build/check-$(basename $f)"
  file "$build/check-$(basename $f)" | grep -q "stripped" && ! file "$build/check-$(basename $f)" | grep -q "not stripped" \
    || { echo "$f is not stripped" >&2; exit 1; }
done
echo "== lintian"
lintian --no-tag-display-limit "$deb" || true
if lintian "$deb" 2>&1 | grep -q '^[EW]:'; then
  echo "lintian reports errors or warnings" >&2
  exit 1
fi
echo "== systemd-analyze verify"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
# The unit names the installed program; verify it against the unpacked one.
sed "s|/usr/bin/rek2cli|$tmp/root/usr/bin/rek2cli|" "$tmp/root/usr/lib/systemd/system/rek2-daily.service" >"$tmp/rek2-daily.service"
cp "$tmp/root/usr/lib/systemd/system/rek2-daily.timer" "$tmp/"
systemd-analyze verify "$tmp/rek2-daily.service" "$tmp/rek2-daily.timer"
echo "package checks passed"
