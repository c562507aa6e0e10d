#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks that it installs
# and starts: quendal-cli --version, and an identification of the virtual
# module, run from the installed files. As root the package is installed on
# the machine (apt-get resolves its dependencies); otherwise it is unpacked
# into a temporary folder and run from there.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/default}"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/quendal_*.deb | head -n 1)
echo "== package $deb"

if [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
  prefix=/usr
else
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  prefix="$root/usr"
fi

for f in bin/quendal bin/quendal-cli bin/quendal-sim share/quendal/ATCommands_Base.txt \
         share/applications/quendal.desktop share/icons/hicolor/scalable/apps/quendal.svg; do
  [ -e "$prefix/$f" ] || { echo "package-check: $f is not installed" >&2; exit 1; }
done
"$prefix/bin/quendal-cli" --version
"$prefix/bin/quendal-sim" --version
"$prefix/bin/quendal-cli" --virtual identify | grep -q '^result: accepted$' \
  || { echo "package-check: the installed quendal-cli did not identify the virtual module" >&2; exit 1; }
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/quendal" --version
echo "package-check: the package installs and starts"
