# Each vowel's magnitude response, from the table demo_signals.py writes.
# Usage: gnuplot -e "data='TABLE.dat'; out='PLOT.png'" vowel_responses.gnuplot
set terminal pngcairo size 960,520 font ",10" noenhanced
set output out
set title "vowel_filter.dll: magnitude response of each vowel (impulses rendered with modhost)"
set logscale x
set xrange [50:10000]
set yrange [-40:6]
set xlabel "frequency (Hz)"
set ylabel "magnitude (dB)"
set grid xtics mxtics ytics
set key outside right
array colours[10] = ["#e6194b", "#3cb44b", "#4363d8", "#f58231", "#911eb4", "#42d4f4", "#f032e6", "#9a6324", "#000075", "#808000"]
plot for [column=2:11] data using 1:column with lines lw 2 lc rgb colours[column - 1] title columnhead(column)
