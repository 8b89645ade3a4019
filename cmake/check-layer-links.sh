#!/usr/bin/env bash
# The link-level half of the floors of cmake/Layers.cmake: an area's objects
# may need, of the symbols the library's own objects define, only those defined
# in the area itself or in an area it may include. The include rule cannot see
# a declaration in a low header whose definition lives higher up; this check
# reads the objects and can.
#
#   check-layer-links.sh GRANTS STAMP
#
# GRANTS holds one line per area: the area, the file listing its objects (one
# a line) and the areas it may include. Symbols no area defines (the C++
# runtime, the dependencies) are not looked at. Each violation is one line
# naming the area, the symbol, the area that defines it and an object that
# needs it; any violation fails the step, else STAMP is touched.
set -euo pipefail
grants=$1
stamp=$2
nm_tool=${NM:-nm}

# One line per global symbol of every area's objects: area, D (defined) or U
# (needed), the mangled name, the object. The mangled name has no blanks, so
# the fields split cleanly; demangling waits for the few lines reported.
symbols() {
    while read -r area objects _; do
        [ -s "$objects" ] || continue
        tr '\n' '\0' <"$objects" | xargs -0 "$nm_tool" -A -P --no-sort |
            awk -v area="$area" '{
                object = $1; sub(/:$/, "", object); sub(/.*\//, "", object)
                type = $3
                if (type == "U" || type == "w" || type == "v") print area, "U", $2, object
                else if (type ~ /^[A-TV-Zui]$/) print area, "D", $2, object
            }'
    done <"$grants"
}

violations=$(symbols | awk -v grants="$grants" '
    BEGIN {
        while ((getline line < grants) > 0) {
            n = split(line, f, " ")
            allowed[f[1] SUBSEP f[1]] = 1
            for (i = 3; i <= n; ++i) allowed[f[1] SUBSEP f[i]] = 1
        }
    }
    # owners: the areas that define a symbol; needed: an object of each area
    # that needs it.
    $2 == "D" {
        if (!(($3 SUBSEP $1) in definedIn)) { definedIn[$3, $1] = 1; owners[$3] = owners[$3] " " $1 }
        next
    }
    $2 == "U" { if (!(($1 SUBSEP $3) in needed)) needed[$1, $3] = $4 }
    END {
        for (key in needed) {
            split(key, k, SUBSEP)
            area = k[1]; symbol = k[2]
            if (!(symbol in owners)) continue
            n = split(owners[symbol], o, " ")
            ok = 0; names = ""
            for (i = 1; i <= n; ++i) {
                if ((area SUBSEP o[i]) in allowed) ok = 1
                names = names (names == "" ? "" : ",") o[i]
            }
            if (!ok) print area, symbol, names, needed[key]
        }
    }' | sort)

if [ -z "$violations" ]; then
    touch "$stamp"
    exit 0
fi
count=0
while read -r area symbol owner object; do
    count=$((count + 1))
    echo "layer links: $area needs $(c++filt "$symbol") defined in $owner, which $area may not use (in $object)"
done <<<"$violations"
echo "layer links: $count symbols cross a floor upwards;" \
    "declare each on the floor of its definition (cmake/Layers.cmake)"
exit 1
