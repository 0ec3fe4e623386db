#!/usr/bin/env bash
# Takes a screenshot of the real station window under Xvfb and saves it as
# docs/screenshot.png. Builds tarnwic first if needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/docs/screenshot.png"}
[[ -x "$root/build/tarnwic" ]] || "$root/scripts/build.sh" build

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/docs/tarnwic3.htm" "$work/"
printf 'Q1ABC NONE' >"$work/XYZTTONE.INI"

cat >"$work/shoot.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
tarnwic=$1 out=$2
"$tarnwic" &
pid=$!
# The window shows "Q0XYZ TARNWIC 3" in its title once it is mapped. Any
# start-up warning (no sound device here) opens in the middle of the large
# screen, clear of the window at 30, 109.
id=
for _ in $(seq 100); do
  id=$(xwininfo -root -tree | awk '/"Q0XYZ TARNWIC 3"/ {print $1; exit}')
  [[ -n $id ]] && break
  sleep 0.1
done
sleep 1
status=0
if [[ -n $id ]]; then import -window "$id" "$out" || status=$?; else status=1; fi
kill "$pid"
wait "$pid" 2>/dev/null || true
exit "$status"
INNER
chmod +x "$work/shoot.sh"
cd "$work"
# The window as a first start shows it, not as the user's settings have it.
export XDG_CONFIG_HOME="$work/config"
xvfb-run -a -s "-screen 0 1600x1200x24" "$work/shoot.sh" "$root/build/tarnwic" "$out"
echo "Saved $out"
