#!/usr/bin/env bash
# Builds the Debian package of this build, checks it with lintian (no errors
# allowed), unpacks it into a scratch root (not into the system), and runs the
# installed programs from there: --version and --help with no display, the
# window offscreen from a fresh working folder, and the command-line tool.
# Checks the manual pages, the desktop entry and the AppStream metadata, and
# that `cmake --install` lays out the same files.
#   tests/install/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwic-install-XXXXXX")
window_pid=
cleanup() {
  [[ -n $window_pid ]] && kill "$window_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package, built as a user builds it.
(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log") ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
debs=("$scratch"/package/tarnwic_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "no single package in $scratch/package"
deb=${debs[0]}
dpkg-deb -f "$deb" Package | grep -qx tarnwic || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "no dependency on Qt found"
version=$(dpkg-deb -f "$deb" Version)
root=$scratch/root
dpkg-deb -x "$deb" "$root"
unit=$root/usr/lib/systemd/user/tarnwic-listen.service
grep -qx "ExecStart=/usr/bin/tarnwic-cli listen --folder %h/tarnwic" "$unit" ||
  fail "no listener service by the installed path"
grep -qx "Type=notify" "$unit" && grep -q "^WatchdogSec=" "$unit" || fail "no watchdog"

# Lintian's errors fail the test; its warnings are shown.
if command -v lintian >/dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 ||
    { cat "$scratch/lintian.log" >&2; fail "lintian finds errors"; }
  sed 's/^/lintian: /' "$scratch/lintian.log"
fi

expected=(
  usr/bin/tarnwic
  usr/bin/tarnwic-cli
  usr/lib/systemd/user/tarnwic-listen.service
  usr/share/applications/tarnwic.desktop
  usr/share/doc/tarnwic/changelog.gz
  usr/share/doc/tarnwic/copyright
  usr/share/icons/hicolor/scalable/apps/tarnwic.svg
  usr/share/man/man1/tarnwic-cli.1.gz
  usr/share/man/man1/tarnwic.1.gz
  usr/share/metainfo/org.tarnwic.tarnwic.metainfo.xml
  usr/share/tarnwic/tarnwic3.htm
)
listing() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
[[ $(listing "$root") == $(printf '%s\n' "${expected[@]}") ]] ||
  fail "package holds: $(listing "$root" | tr '\n' ' ')"
for program in tarnwic tarnwic-cli; do
  [[ -x $root/usr/bin/$program ]] || fail "$program is not executable"
  # Stripped: neither debugging sections nor a symbol table.
  ! readelf -S "$root/usr/bin/$program" | grep -qE '\.debug_info|\.symtab' ||
    fail "$program is not stripped"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/tarnwic.desktop" ||
    fail "desktop entry does not validate"
fi
grep -qx 'Exec=tarnwic' "$root/usr/share/applications/tarnwic.desktop" || fail "Exec line"
grep -qx 'Icon=tarnwic' "$root/usr/share/applications/tarnwic.desktop" || fail "Icon line"
# The AppStream metadata, checked together with the desktop entry it names.
if command -v appstreamcli >/dev/null; then
  appstreamcli validate-tree --no-net "$root" >"$scratch/appstream.log" 2>&1 ||
    { cat "$scratch/appstream.log" >&2; fail "AppStream metadata does not validate"; }
fi
# Both manual pages format without a warning and carry the package's version.
for page in tarnwic tarnwic-cli; do
  file=$root/usr/share/man/man1/$page.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >"$scratch/$page.txt") ||
    fail "man $page"
  [[ -z $warnings ]] || fail "man $page: $warnings"
  grep -q "tarnwic $version" "$scratch/$page.txt" || fail "man $page does not name version $version"
done

# --version and --help need no display; --version names the package's version
# and then the licence.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
for program in tarnwic tarnwic-cli; do
  "${nodisplay[@]}" "$root/usr/bin/$program" --version >"$scratch/version.txt" ||
    fail "$program --version"
  [[ $(head -1 "$scratch/version.txt") == "$program $version" ]] || fail "$program --version"
  grep -q '^License GPLv3+' "$scratch/version.txt" || fail "$program --version: no licence"
done
"${nodisplay[@]}" "$root/usr/bin/tarnwic" --help | grep -q '^Usage: tarnwic' || fail "tarnwic --help"
"${nodisplay[@]}" "$root/usr/bin/tarnwic-cli" --help | grep -q 'decode' || fail "tarnwic-cli --help"
# Arguments the window does not take are refused, with status 2, before a
# window opens; Qt's own options are Qt's.
for args in "--bogus" "stray" "-platform offscreen extra"; do
  status=0
  # shellcheck disable=SC2086
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/tarnwic" $args >/dev/null 2>"$scratch/refused.log" ||
    status=$?
  [[ $status -eq 2 ]] || fail "tarnwic $args: status $status"
  grep -q "unknown argument '${args##* }'" "$scratch/refused.log" ||
    fail "tarnwic $args: $(cat "$scratch/refused.log")"
done

# `cmake --install` lays out the same files under its prefix.
cmake --install "$build" --prefix "$scratch/prefix" --strip >/dev/null
[[ $(listing "$scratch/prefix") == $(listing "$root/usr") ]] ||
  fail "cmake --install differs: $(listing "$scratch/prefix" | tr '\n' ' ')"

# The installed window, started from a fresh, empty working folder: it finds
# no station file, says so in a box, and keeps running.
work=$scratch/work
mkdir "$work"
(cd "$work" && exec env QT_QPA_PLATFORM=offscreen "$root/usr/bin/tarnwic" \
  >"$scratch/window.log" 2>&1) &
window_pid=$!
sleep 2
kill -0 "$window_pid" 2>/dev/null || { cat "$scratch/window.log" >&2; fail "tarnwic did not keep running"; }
kill "$window_pid"
wait "$window_pid" 2>/dev/null || true
window_pid=
[[ -z $(ls -A "$work") ]] || fail "tarnwic wrote into its working folder: $(ls -A "$work")"

# The installed command-line tool encodes a transmission and reads it back.
(cd "$work" && "$root/usr/bin/tarnwic-cli" encode "CQ DE Q1ABC" -o cq.wav --cwid Q1ABC) ||
  fail "tarnwic-cli encode"
[[ $(head -c 4 "$work/cq.wav") == RIFF ]] || fail "encode wrote no WAV file"
(cd "$work" && "$root/usr/bin/tarnwic-cli" decode cq.wav -o cq >/dev/null) || fail "tarnwic-cli decode"
[[ -s $work/cq-hell.png && -s $work/cq-waterfall.png ]] || fail "decode wrote no pictures"
echo "package $(basename "$deb"): installed and started"
