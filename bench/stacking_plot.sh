#!/usr/bin/env bash
# Below a single pass (bench/README.md, "Below a single pass"): characters
# wrong of the stacked text against SNR after K = 1, 2, 4, 8, 16 repeats, and
# the share of the expected beacon's passes found, in white noise and 0.2 Hz
# fading, with false passes over 24 hours of noise, carriers and static;
# prints the tables for bench/README.md and draws docs/stacking.png with
# gnuplot. Documentation time only; installs Debian's gnuplot-nox when
# missing. About 6 minutes on 10 cores.
#
#   bench/stacking_plot.sh [BUILD_DIR] [stacking.py options...]
#   TARNWIC_STACKING_DATA=PREFIX draws from the columns a run of
#   stacking.py --data PREFIX wrote, measuring nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [[ $# -gt 0 && $1 != -* ]]; then
  build=$(cd "$1" && pwd)
  shift
fi
if [[ -n ${TARNWIC_STACKING_DATA:-} ]]; then
  data=$TARNWIC_STACKING_DATA
else
  cmake --build "$build" --target make_path tarnwic-cli >/dev/null
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  data=$dir/stacking
  python3 "$root/bench/stacking.py" --build "$build" --data "$data" "$@"
fi

"$root/bench/need_gnuplot.sh"
gnuplot <<PLOT
set terminal pngcairo noenhanced size 1000,520 font "DejaVu Sans,10"
set output "$root/docs/stacking.png"
set multiplot layout 1,2 title "Below a single pass: a beacon's repeats stacked, and a known text sought (offset, timing and clock unknown)"
set xlabel "SNR in 2500 Hz (dB)"
set grid xtics ytics mytics
set key bottom left Left reverse
positive(x) = x > 0 ? x : 1/0
set title "Stacked text: characters wrong after K repeats"
set ylabel "fraction of characters wrong"
set logscale y
set format y "%g"
set yrange [0.005:1.2]
set arrow 1 from graph 0, first 0.1 to graph 1, first 0.1 nohead dashtype 2 lc rgb "#999999"
plot for [k=1:5] "$data.stack" using 1:(positive(column(k + 1))) with linespoints pt 7 ps 0.6 lw 2 \\
       title sprintf("K = %d, white noise", 2**(k - 1)), \\
     "$data.stack" using 1:(positive(\$10)) with linespoints pt 4 ps 0.7 dt 2 lc rgb "#c00000" title "K = 8, 0.2 Hz fading", \\
     "$data.stack" using 1:(positive(\$11)) with linespoints pt 6 ps 0.7 dt 2 lc rgb "#600000" title "K = 16, 0.2 Hz fading"
unset arrow 1
unset logscale y
set format y "%g"
set title "Expected beacon: passes found"
set ylabel "share of passes found"
set yrange [0:1.05]
set arrow 2 from graph 0, first 0.9 to graph 1, first 0.9 nohead dashtype 2 lc rgb "#999999"
plot "$data.expect" using 1:2 with linespoints pt 7 lw 2 title "white noise, timing unknown", \\
     "$data.expect" using 1:3 with linespoints pt 5 lw 2 title "white noise, on a schedule (--period)", \\
     "$data.expect" using 1:4 with linespoints pt 9 lw 2 dt 2 title "0.2 Hz fading, timing unknown"
unset multiplot
PLOT
echo "drew $root/docs/stacking.png"
