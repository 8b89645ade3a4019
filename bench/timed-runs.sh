# Shared by the whole-process bench scripts (sourced, not run). The caller sets
# `work` (a scratch folder), `label` (its name in messages) and the arrays
# `names` and `commands`; `measure INDEX` runs one command under GNU time and
# appends "wall user sys peakMB minorFaults" to $work/samples.INDEX,
# `median FILE COLUMN` gives the median of one column of such a file,
# `runInTurn RUNS` runs every command RUNS times, the commands alternating, and
# sets wall[INDEX], cpu[INDEX] (user + system) and peak[INDEX] to their medians,
# and `dimensions MP` the width x height of a 3:2 picture of about MP megapixels.

measure() {
    local index=$1 report=$work/time.txt
    if ! /usr/bin/time -v -o "$report" bash -c "exec ${commands[$index]}" >"$work/cmd.log" 2>&1; then
        echo "$label: '${names[$index]}' failed:" >&2
        cat "$work/cmd.log" >&2
        exit 1
    fi
    awk -F': ' '
        /User time/ { user = $2 }
        /System time/ { sys = $2 }
        /Maximum resident set size/ { peak = $2 / 1024 }
        /Minor \(reclaiming a frame\) page faults/ { faults = $2 }
        /Elapsed \(wall clock\)/ {
            n = split($NF, t, ":"); wall = 0
            for (i = 1; i <= n; ++i) wall = wall * 60 + t[i]
        }
        END { printf "%.3f %.3f %.3f %.1f %d\n", wall, user, sys, peak, faults }' "$report" >>"$work/samples.$index"
}

median() { awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# width x height of each size in megapixels, 3:2.
dimensions() {
    case $1 in
        6) echo 3000x2000 ;;
        24) echo 6000x4000 ;;
        60) echo 9486x6324 ;;
        *) awk -v mp="$1" 'BEGIN { w = int(sqrt(mp * 1e6 * 1.5) + 0.5); printf "%dx%d\n", w, int(w / 1.5 + 0.5) }' ;;
    esac
}

runInTurn() {
    local runs=$1 run index
    rm -f "$work"/samples.*
    for ((run = 1; run <= runs; ++run)); do
        for index in "${!commands[@]}"; do measure "$index"; done
    done
    wall=() cpu=() peak=()
    for index in "${!commands[@]}"; do
        # CPU time of a run is its user plus system time.
        awk '{ print $1, $2 + $3, $4 }' "$work/samples.$index" >"$work/runs.$index"
        wall[index]=$(median "$work/runs.$index" 1)
        cpu[index]=$(median "$work/runs.$index" 2)
        peak[index]=$(median "$work/runs.$index" 3)
    done
}
