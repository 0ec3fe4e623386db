#!/usr/bin/env bash
# Measures the element error rate against SNR of every receiver, and the
# character error rate of the text read through the matched receiver
# (tarnwic_sensitivity, fixed seeds, so every run gives the same figures),
# prints the table for bench/README.md and draws docs/sensitivity.png with
# gnuplot. Documentation time only: the program never needs gnuplot, and this
# script installs Debian's gnuplot-nox when it is missing.
#
#   bench/sensitivity_plot.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/bench/need_gnuplot.sh"
cmake --build "$build" --target tarnwic_sensitivity >/dev/null

data=$(mktemp)
trap 'rm -f "$data"' EXIT
"$build/bench/tarnwic_sensitivity" --text-paths 8 --data "$data"

gnuplot <<PLOT
set terminal pngcairo noenhanced size 800,600 font "DejaVu Sans,10"
set output "$root/docs/sensitivity.png"
set title "Element and character error rates in white noise\\n(offset within ±20 Hz, sender's clock ±80 ppm, timing unknown)"
set xlabel "SNR in 2500 Hz (dB)"
set ylabel "fraction wrong: elements; characters of text"
set logscale y
set format y "%g"
set yrange [1e-4:0.6]
set xrange [-27:-10]
set grid xtics ytics mytics
set key outside below left Left reverse
set arrow from -27,0.1 to -10,0.1 nohead dashtype 2 lc rgb "#999999"
set arrow from -27,0.01 to -10,0.01 nohead dashtype 2 lc rgb "#999999"
positive(x) = x > 0 ? x : 1/0
theory(s) = 0.5 * exp(-10**(s / 10) * 640 / 2)
plot theory(x) title "noncoherent FSK theory" lw 2 lc rgb "#000000", \\
     "$data" using 1:(positive(\$3)) with lines lw 7 lc rgb "#c8c8c8" title "classic, best phase", \\
     "$data" using 1:(positive(\$4)) with linespoints pt 6 ps 0.9 lc rgb "#e07000" title "classic, automatic phase", \\
     "$data" using 1:(positive(\$5)) with linespoints pt 5 ps 0.7 lc rgb "#0050c0" title "matched", \\
     "$data" using 1:(positive(\$6)) with linespoints pt 7 ps 0.7 lw 2 lc rgb "#008040" title "text (CER), as shown: characters wrong or unread ('_')", \\
     "$data" using 1:(positive(\$7)) with linespoints pt 6 ps 0.7 dt 2 lc rgb "#008040" title "text (CER), best guess of every character"
PLOT
echo "drew $root/docs/sensitivity.png"
