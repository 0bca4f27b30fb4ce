#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of osci from debian/: osci_<version>_<arch>.deb.
#   scripts/package.sh
# Installs what is missing (what setup.sh installs, build-essential,
# debhelper, dpkg-dev, lintian and appstream), copies the checkout's files (those git knows and
# new ones it does not ignore) into build-package/src, runs
# `dpkg-buildpackage -us -uc -b` there and checks the result with
# `lintian --pedantic` (anything it reports fails, but for what debian/
# overrides with a reason) and the metainfo with `appstreamcli validate`.
# The packages land in build-package/; the .deb's path is the last line
# on standard output. It holds osci, osci-capture, osci-sim and osci-flash, their
# manual pages, the desktop entry, metainfo and icon, the README and the
# firmware image; not osci-avr, which needs the simavr library.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

. "$here/scripts/usage.sh"
want_help "$@"
[ $# -eq 0 ] || bad_argument "$1"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

bash "$here/scripts/setup.sh"
missing=()
for p in build-essential debhelper dpkg-dev lintian appstream git; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q
    as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# dpkg-buildpackage writes its results beside the source folder: a copy of
# its own keeps them inside build-package/.
out="$here/build-package"
rm -rf "$out"
mkdir -p "$out/src"
git -C "$here" ls-files -z --cached --others --exclude-standard |
    (cd "$here" && xargs -0 -r sh -c 'for f; do [ -e "$f" ] || [ -L "$f" ] && printf "%s\0" "$f"; done' sh) |
    tar -C "$here" --null -T - -cf - | tar -C "$out/src" -xf -

log="$out/dpkg-buildpackage.log"
# debhelper builds with one job unless told otherwise.
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}"
if ! (cd "$out/src" && dpkg-buildpackage -us -uc -b) >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "package.sh: dpkg-buildpackage failed; its log: $log" >&2
    exit 1
fi
changes="$(ls "$out"/osci_*.changes)"
deb="$(ls "$out"/osci_*.deb)"

# lintian prints nothing for a clean package (and a line of its own when it
# runs as root, as in CI).
lint="$(lintian --pedantic --info --display-experimental "$changes" 2>&1 |
    grep -v -e '^running with root privileges' -e '^$')" || true
if [ -n "$lint" ]; then
    printf '%s\n' "$lint" >&2
    echo "package.sh: lintian --pedantic reports the lines above on $(basename "$changes")" >&2
    exit 1
fi
# What was checked goes to standard error: the path alone to standard output.
echo "lintian $(lintian --version | sed 's/^Lintian v//') --pedantic: nothing to report" >&2
# Newer releases' appstreamcli warn that the project has no homepage (it has
# none yet, as debian/lintian-overrides.from-13 says): that warning alone passes.
if ! appstreamcli validate --no-net "$here/data/org.osci.osci.metainfo.xml" >"$out/appstream.log" 2>&1 &&
    grep -E '^ *[EW]: ' "$out/appstream.log" | grep -v -q 'url-homepage-missing'; then
    cat "$out/appstream.log" >&2
    echo "package.sh: appstreamcli does not accept data/org.osci.osci.metainfo.xml" >&2
    exit 1
fi
echo "appstreamcli $(appstreamcli --version | sed 's/.*: //') validate: $(tail -n 1 "$out/appstream.log")" >&2
echo "$deb"
