#!/usr/bin/env bash
# Builds the Debian package of this build, unpacks it into a scratch root (not
# into the system), and runs the installed programs from there: the window
# offscreen from a fresh working folder, and the command-line tool. Also checks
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
root=$scratch/root
dpkg-deb -x "$deb" "$root"

expected=(
  usr/bin/tarnwic
  usr/bin/tarnwic-cli
  usr/share/applications/tarnwic.desktop
  usr/share/icons/hicolor/scalable/apps/tarnwic.svg
  usr/share/tarnwic/tarnwic3.htm
)
listing() { (cd "$1" && find . -type f | sed 's|^\./||' | sort); }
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
