#!/usr/bin/env bash
# Characters wrong against SNR for each real-channel fault, beside the clean
# path (bench/README.md, "Real channel"), in one command: builds make_path
# and tarnwic-cli, runs the generator's self-check, measures with
# bench/channel/measure.py in 2 jobs, prints the tables and draws
# docs/channels.png with gnuplot. Documentation time only: the program never
# needs gnuplot, and this script installs Debian's gnuplot-nox when missing.
#
#   bench/channel/measure.sh [BUILD_DIR] [measure.py options...]
#   (--snrs=-22,-20 --paths 2 --faults clean,static for a quick look; --help)
#   TARNWIC_NO_PLOT=1 skips the picture; TARNWIC_CHANNEL_DATA=FILE draws it
#   from the columns a run of measure.py --data FILE wrote, measuring nothing.
#   TARNWIC_CHANNEL_PICTURE (docs/channels.png) and TARNWIC_CHANNEL_TITLE name
#   the picture and its title's first line: the scatter paths' figure is
#   TARNWIC_CHANNEL_PICTURE=docs/spread.png TARNWIC_CHANNEL_TITLE="Characters
#   read wrong through scatter paths" bench/channel/measure.sh build
#   --faults clean,spread0.3,spread1,spread3,spread10,spread30,spread60
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build
if [[ $# -gt 0 && $1 != -* ]]; then
  build=$(cd "$1" && pwd)
  shift
fi
if [[ -n ${TARNWIC_CHANNEL_DATA:-} ]]; then
  data=$TARNWIC_CHANNEL_DATA
else
  cmake --build "$build" --target make_path tarnwic-cli -j2 >/dev/null
  "$build/bench/channel/make_path" --self-check

  data=$(mktemp)
  trap 'rm -f "$data"' EXIT
  python3 "$root/bench/channel/measure.py" --build "$build" --data "$data" "$@"
  [[ -z ${TARNWIC_NO_PLOT:-} ]] || exit 0
fi

picture=$root/${TARNWIC_CHANNEL_PICTURE:-docs/channels.png}
title=${TARNWIC_CHANNEL_TITLE:-Characters read wrong through real-channel faults}
"$root/bench/need_gnuplot.sh"
# One curve per column the harness wrote, titled by what the path is.
read -r -a names <<<"$(head -1 "$data" | cut -d' ' -f3-)"
IFS=$'\t' read -r -a titles <<<"$(sed -n 2p "$data" | cut -f2-)"
colours=("#000000" "#e07000" "#0050c0" "#3090ff" "#90c0ff" "#c00000" "#ff7070" "#008040" "#60c060" "#8000a0")
plots=()
for i in "${!names[@]}"; do
  width=1.5
  [[ ${names[$i]} == clean ]] && width=3
  plots+=("\"$data\" using 1:(positive(\$$((i + 2)))) with linespoints pt $((i % 7 + 4)) ps 0.8 lw $width lc rgb \"${colours[$((i % 10))]}\" title \"${titles[$i]}\"")
done
gnuplot <<PLOT
set terminal pngcairo noenhanced size 800,700 font "DejaVu Sans,10"
set output "$picture"
set title "$title\\n(tarnwic-cli decode --text --receiver matched; random text of about 13 minutes after 20 s of noise)"
set xlabel "SNR in 2500 Hz (dB)"
set ylabel "fraction of characters wrong"
set logscale y
set format y "%g"
set yrange [0.001:1.5]
set grid xtics ytics mytics
set key outside below left Left reverse maxrows 5
set arrow from graph 0, first 0.1 to graph 1, first 0.1 nohead dashtype 2 lc rgb "#999999"
set arrow from graph 0, first 0.03 to graph 1, first 0.03 nohead dashtype 3 lc rgb "#999999"
positive(x) = x > 0 ? x : 1/0
plot $(IFS=,; echo "${plots[*]}")
PLOT
echo "drew $picture"
