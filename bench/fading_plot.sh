#!/usr/bin/env bash
# Measures reception on Rayleigh fading paths (tarnwic_sensitivity --fading,
# fixed seeds): elements and characters wrong against SNR with one receiver,
# two (diversity) and two of which one hears noise alone, at 0.2 Hz and 1 Hz
# Doppler, prints the tables for bench/README.md ("Fading and diversity")
# and draws docs/fading.png with gnuplot, the Rayleigh theory curves beside
# them. Documentation time only; installs Debian's gnuplot-nox when missing.
# About 10 minutes of CPU.
#
#   bench/fading_plot.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/bench/need_gnuplot.sh"
cmake --build "$build" --target tarnwic_sensitivity >/dev/null

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
s="$build/bench/tarnwic_sensitivity"
common=(--paths 2 --elements 3000 --text-paths 6 --characters 200)
"$s" --fading 0.2 --branches 1 --from -24 --to -6 --step 2 "${common[@]}" --data "$dir/one02"
"$s" --fading 0.2 --branches 2 --from -24 --to -12 --step 2 "${common[@]}" --data "$dir/two02"
"$s" --fading 1 --branches 1 --from -24 --to -6 --step 2 "${common[@]}" --data "$dir/one1"
"$s" --fading 1 --branches 2 --from -24 --to -12 --step 2 "${common[@]}" --data "$dir/two1"
"$s" --fading 0.2 --dead --from -24 --to -6 --step 2 "${common[@]}" --data "$dir/dead02"

gnuplot <<PLOT
set terminal pngcairo noenhanced size 900,650 font "DejaVu Sans,10"
set output "$root/docs/fading.png"
set title "Rayleigh fading: one receiver and two (diversity), timing, offset and clock unknown"
set xlabel "SNR in 2500 Hz per receiver (dB)"
set ylabel "fraction wrong: elements; characters of text"
set logscale y
set format y "%g"
set yrange [1e-4:0.6]
set xrange [-24:-6]
set grid xtics ytics mytics
set key outside below left Left reverse maxrows 6
set arrow from -24,0.01 to -6,0.01 nohead dashtype 2 lc rgb "#999999"
positive(x) = x > 0 ? x : 1/0
g(s) = 10**(s / 10) * 640
p(s) = 1 / (2 + g(s))
one(s) = p(s)
two(s) = p(s)**2 * (1 + 2 * (1 + g(s)) / (2 + g(s)))
plot one(x) title "theory, one receiver: 1/(2 + Eb/N0)" lw 2 lc rgb "#000000", \\
     two(x) title "theory, two receivers, square-law combining" lw 2 dt 2 lc rgb "#000000", \\
     "$dir/one02" using 1:(positive(\$4)) with linespoints pt 5 ps 0.7 lc rgb "#0050c0" title "elements, one receiver, 0.2 Hz", \\
     "$dir/one1" using 1:(positive(\$4)) with linespoints pt 4 ps 0.7 dt 3 lc rgb "#0050c0" title "elements, one receiver, 1 Hz", \\
     "$dir/two02" using 1:(positive(\$4)) with linespoints pt 7 ps 0.7 lc rgb "#c03000" title "elements, two receivers, 0.2 Hz", \\
     "$dir/two1" using 1:(positive(\$4)) with linespoints pt 6 ps 0.7 dt 3 lc rgb "#c03000" title "elements, two receivers, 1 Hz", \\
     "$dir/dead02" using 1:(positive(\$4)) with linespoints pt 3 ps 0.7 lc rgb "#8000a0" title "elements, two receivers, one dead, 0.2 Hz", \\
     "$dir/one02" using 1:(positive(\$5)) with linespoints pt 9 ps 0.8 lw 2 lc rgb "#008040" title "text, one receiver, 0.2 Hz", \\
     "$dir/two02" using 1:(positive(\$5)) with linespoints pt 11 ps 0.8 lw 2 lc rgb "#e07000" title "text, two receivers, 0.2 Hz"
PLOT
echo "drew $root/docs/fading.png"
