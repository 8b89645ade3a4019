# Shared by the effect bench scripts (sourced, not run, with no arguments of
# its own): the caller sets `root` and `label`; the first argument of the
# script (the build folder, default build/release) is taken off here, and
# `vusk`, `photo` (the shared test photo) and `before` ($BEFORE/vusk, or
# empty) are set.
# `prepareEffectBench SIZE TOOL...` checks the programs and tools, makes the
# scratch folder `work` (removed on exit) and sets `input`: $INPUT, else the
# photo scaled to SIZE (WxH) as a JPEG. `effectArguments` prints, for each
# effect of `"$vusk" --list-effects`, "ID" then "ID:Name=value,..." with every
# numeric slider at the middle of its range (parameters that take a file and
# selectors ("...Type", "...Method") keep their defaults).

build=${1:-$root/build/release}
shift || true
vusk=$build/tools/vusk
photo=${VUSK_TESTDATA:-$root/../shared/testdata}/photos/oiio_tahoe-gps.jpg
before=${BEFORE:+$BEFORE/vusk}

prepareEffectBench() {
    local size=$1 tool
    shift
    [ -x "$vusk" ] || { echo "$label: no $vusk; build the release configuration first" >&2; exit 2; }
    [ -z "$before" ] || [ -x "$before" ] || { echo "$label: no $before" >&2; exit 2; }
    for tool in convert "$@"; do
        command -v "$tool" >/dev/null || { echo "$label: $tool is missing (scripts/install-deps)" >&2; exit 2; }
    done
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    input=${INPUT:-}
    if [ -z "$input" ]; then
        [ -f "$photo" ] || { echo "$label: the test photo $photo is absent; give INPUT=" >&2; exit 2; }
        input=$work/in.jpg
        convert "$photo" -resize "$size!" -quality 95 "$input"
    fi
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

