#!/usr/bin/env bash
# Redraws docs/shaded_run.png: a shaded run of the default module (substrings
# at 100 %, 70 %, 40 % of the light; 1000 W/m2 for 0.5 s, then 600 W/m2).
# Left: the P-V curve of each level (mppt_bench curve) with its maxima and
# the run's operating point at one instant of the level, read from the run's
# trace. Right: the array power over time against the global maximum and the
# local maximum the operating point is on.
#   scripts/plot_shaded_run.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bin/mppt_bench"
if [[ ! -x "$bench" ]]; then
  echo "plot_shaded_run.sh: no bench at $bench; build it first (bash scripts/run.sh) or give the build folder" >&2
  exit 2
fi
shading=1,0.7,0.4
# The instants drawn on the left, near the end of each level [s].
t_first=0.45
t_second=0.95
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench" --shading "$shading" --irradiance 1000,600 --duration 0.5 --sample 1e-3 --csv "$work/trace.csv" >/dev/null
"$bench" curve --shading "$shading" --irradiance 1000 --csv "$work/curve_1000.csv" >/dev/null
"$bench" curve --shading "$shading" --irradiance 600 --csv "$work/curve_600.csv" >/dev/null
# The trace row nearest an instant: "v_v p_w" (columns 4 and 6).
operating_point() {
    awk -F, -v t="$1" 'NR > 1 { d = $1 - t; if (d < 0) d = -d; if (best == "" || d < best) { best = d; row = $4 " " $6 } }
                       END { print row }' "$work/trace.csv"
}
read -r v_first p_first < <(operating_point "$t_first")
read -r v_second p_second < <(operating_point "$t_second")
gnuplot <<GNUPLOT
set terminal pngcairo size 1300,500 font ",10"
set output "docs/shaded_run.png"
set termoption noenhanced
set datafile separator ","
set multiplot title "Default module, substrings at 100 %, 70 %, 40 % of the light; 1000 W/m2, then 600 W/m2 from 0.5 s"
set grid

# Left: the curves, their maxima and where the controller was.
set origin 0,0
set size 0.44,0.95
set xlabel "array voltage [V]"
set ylabel "power [W]"
set xrange [0:34]
set yrange [0:125]
set key top left samplen 2 font ",9"
plot "$work/curve_1000.csv" using 1:3 every ::1 with lines lw 2 lc rgb "#d95f02" title "P(V) at 1000 W/m2", \
     "$work/curve_600.csv" using 1:3 every ::1 with lines lw 2 lc rgb "#7570b3" title "P(V) at 600 W/m2", \
     "$work/curve_1000.csv" using 1:(\$4 == 2 ? \$3 : 1/0) every ::1 with points pt 7 ps 1.5 lc rgb "#000000" title "global maximum", \
     "$work/curve_600.csv" using 1:(\$4 == 2 ? \$3 : 1/0) every ::1 with points pt 7 ps 1.5 lc rgb "#000000" notitle, \
     "$work/curve_1000.csv" using 1:(\$4 == 1 ? \$3 : 1/0) every ::1 with points pt 6 ps 1.5 lw 2 lc rgb "#000000" title "local maximum", \
     "$work/curve_600.csv" using 1:(\$4 == 1 ? \$3 : 1/0) every ::1 with points pt 6 ps 1.5 lw 2 lc rgb "#000000" notitle, \
     "+" using ($v_first):($p_first) every ::0::0 with points pt 9 ps 2.2 lc rgb "#1b9e77" title "operating point at $t_first s", \
     "+" using ($v_second):($p_second) every ::0::0 with points pt 11 ps 2.2 lc rgb "#1b9e77" title "operating point at $t_second s"

# Right: power over time.
set origin 0.44,0
set size 0.56,0.95
set xlabel "time [s]"
set xrange [0:1]
set yrange [0:125]
set key top right samplen 2 font ",9"
set arrow 1 from $t_first,0 to $t_first,125 nohead dt 3 lc rgb "#1b9e77"
set arrow 2 from $t_second,0 to $t_second,125 nohead dt 3 lc rgb "#1b9e77"
plot "$work/trace.csv" using 1:7 every ::1 with lines lw 2 lc rgb "#999999" title "global maximum (p_mpp_w)", \
     "" using 1:13 every ::1 with lines lw 2 dt 2 lc rgb "#d95f02" title "local maximum the operating point is on (p_local_mpp_w)", \
     "" using 1:6 every ::1 with lines lw 1 lc rgb "#1b9e77" title "array power (p_w)"
unset multiplot
GNUPLOT
