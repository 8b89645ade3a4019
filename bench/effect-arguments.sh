# Shared by the per-effect bench scripts (sourced, not run). With `vusk` set
# to the program, `effectArguments` prints one line per effect of
# `vusk --list-effects`: "ID" then "ID:Name=value,..." with each numeric
# slider at the middle of its range (parameters that take a file and
# selectors ("...Type", "...Method") keep their defaults).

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
