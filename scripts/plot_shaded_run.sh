#!/usr/bin/env bash
# Redraws docs/shaded_run.png: a shaded run of the default module (substrings
# at 100 %, 70 %, 40 % of the light) with its power against the global
# maximum and the local maximum the operating point is on.
#   scripts/plot_shaded_run.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
csv="$(mktemp --suffix=.csv)"
trap 'rm -f "$csv"' EXIT
"$build/bin/mppt_bench" --shading 1,0.7,0.4 --irradiance 1000,600 --duration 0.5 --sample 1e-3 --csv "$csv"
gnuplot <<GNUPLOT
set terminal pngcairo size 900,420 font ",10"
set output "docs/shaded_run.png"
set datafile separator ","
set key top right
set xlabel "time [s]"
set ylabel "power [W]"
set title "Default module, substrings at 100 %, 70 %, 40 % of the light; 1000 then 600 W/m2"
set yrange [0:120]
plot "$csv" using 1:7 with lines lw 2 lc rgb "#999999" title "global maximum (p\\\\_mpp\\\\_w)", \
     "" using 1:13 with lines lw 2 dt 2 lc rgb "#d95f02" title "local maximum the operating point is on", \
     "" using 1:6 with lines lw 1 lc rgb "#1b9e77" title "array power"
GNUPLOT
