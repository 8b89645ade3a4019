# Shared by the per-effect bench scripts (sourced, not run, after `label`
# (the script's name in messages), `vusk`, `before`, `photo` and `work` are
# set). `checkPrograms TOOL...` stops when vusk, the BEFORE one or a tool is
# missing; `benchInput GEOMETRY QUALITY` prints $INPUT, or makes the test
# photo scaled to GEOMETRY at QUALITY in $work and prints its path; with
# `vusk` set to the program, `effectArguments` prints one line per effect of
# `vusk --list-effects`: "ID" then "ID:Name=value,..." with each numeric
# slider at the middle of its range (parameters that take a file and
# selectors ("...Type", "...Method") keep their defaults); `forEachEffect
# FN [ID...]` calls FN "(none)" and then FN ID --effect ARGUMENT for each
# effect, or for the IDs given.

checkPrograms() {
    [ -x "$vusk" ] || { echo "$label: no $vusk; build the release configuration first" >&2; exit 2; }
    [ -z "$before" ] || [ -x "$before" ] || { echo "$label: no $before" >&2; exit 2; }
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$label: $tool is missing (scripts/install-deps)" >&2; exit 2; }
    done
}

benchInput() {
    if [ -n "${INPUT:-}" ]; then
        echo "$INPUT"
        return
    fi
    [ -f "$photo" ] || { echo "$label: the test photo $photo is absent; give INPUT=" >&2; exit 2; }
    convert "$photo" -resize "$1!" -quality "$2" "$work/input.jpg"
    echo "$work/input.jpg"
}

effectArguments() {
    "$vusk" --list-effects | awk '
        /^[^ ]/ { if (id != "") print (args == "" ? id : id ":" args); id = $0; args = ""; next }
        /FILE \(a path\)/ { next }
        {
            line = $0; sub(/^    /, "", line)
            name = line; sub(/  \[.*$/, "", name)
            range = line; sub(/^.*  \[/, "", range); sub(/\].*$/, "", range)
            split(range, r, ", ")
            value = (r[1] + r[2]) / 2
            # A selector (its middle picks no choice) keeps its default.
            if (name ~ /(Type|Method)$/) { value = line; sub(/^.*default /, "", value) }
            args = args (args == "" ? "" : ",") name "=" value
        }
        END { if (id != "") print (args == "" ? id : id ":" args) }'
}

forEachEffect() {
    local fn=$1 arg id w found
    shift
    local all
    mapfile -t all < <(effectArguments)
    "$fn" "(none)"
    for arg in "${all[@]}"; do
        id=${arg%%:*}
        if [ $# -gt 0 ]; then
            found=0
            for w in "$@"; do [ "$w" = "$id" ] && found=1; done
            [ $found = 1 ] || continue
        fi
        "$fn" "$id" --effect "$arg"
    done
}
