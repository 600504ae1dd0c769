#!/usr/bin/env bash
# Checks the built LV2 bundle's metadata as LV2 tools read it: the Turtle is valid
# against the LV2 schemas (apart from what the framework's generator writes for
# every parameter), lv2info lists the plug-in as an equaliser without the maker
# links that pointed at the bundle's own file, and every choice's scale points
# count 0, 1, 2, ... up to the range's maximum.
set -euo pipefail
bundle="${1:?usage: check-lv2-metadata.sh <path to Varlo.lv2>}"
uri="https://dorvane.com/plugins/varlo"
failed=0

# The schemas are LV2's own schema bundles, those of the package that
# ships lv2core. Other plug-ins installed beside them (a host's own, LSP, x42...)
# have Turtle faults of their own, which must not count against ours.
spec_package="$(dpkg-query -S /usr/lib/lv2/core.lv2/manifest.ttl | cut -d: -f1)"
mapfile -t specs < <(dpkg-query -L "$spec_package" | grep -E '^/usr/lib/lv2/[^/]+\.lv2/[^/]+\.ttl$' | sort)
if [ "${#specs[@]}" -eq 0 ]; then
    echo "no LV2 schema bundles found in $spec_package"; exit 1
fi

# Schema check. The generator gives lv2:Parameter objects port properties, and
# leaves a few of its own terms unlabelled; anything else is a fault.
report="$(sord_validate "${specs[@]}" "$bundle"/manifest.ttl "$bundle"/dsp.ttl 2>&1 || true)"
unexpected="$(printf '%s\n' "$report" | grep '^error' \
    | grep -v -e 'Subject not in domain' -e 'Use of undefined property' -e 'has no label' || true)"
if [ -n "$unexpected" ] || ! printf '%s\n' "$report" | grep -q '^Found'; then
    echo "sord_validate:"; printf '%s\n' "$report" | tail -20; failed=1
fi
if grep -q 'foaf:homepage <>\|foaf:mbox <>' "$bundle"/dsp.ttl; then
    echo "empty maker links remain in dsp.ttl"; failed=1
fi

# lv2info sees this bundle and the LV2 schema bundles, nothing else installed for
# the system or in the user's ~/.lv2 (another copy of Varlo among them).
world="$(mktemp -d)"
trap 'rm -rf "$world"' EXIT
for dir in $(printf '%s\n' "${specs[@]}" | xargs -n1 dirname | sort -u) "$bundle"; do
    ln -s "$(cd "$dir" && pwd)" "$world/$(basename "$dir")"
done
info="$(LV2_PATH="$world" HOME=/nonexistent lv2info "$uri")"
printf '%s\n' "$info" | grep -q 'Name: *Varlo' || { echo "lv2info does not list Varlo"; failed=1; }
printf '%s\n' "$info" | grep -q 'Class: *Equaliser' || { echo "lv2info does not class Varlo as an equaliser:"; printf '%s\n' "$info" | grep 'Class'; failed=1; }
if printf '%s\n' "$info" | grep -q 'Author Email\|Author Homepage'; then
    echo "lv2info shows maker links:"; printf '%s\n' "$info" | grep 'Author'; failed=1
fi

# Scale points, from the triples: per parameter the values must be 0..maximum.
sordi "$bundle"/dsp.ttl "file://$bundle/dsp.ttl" | awk '
    $2 == "<http://lv2plug.in/ns/lv2core#scalePoint>" { owner[$3] = $1; count[$1]++ }
    $2 == "<http://www.w3.org/1999/02/22-rdf-syntax-ns#value>" { value[$1] = $3 }
    $2 == "<http://lv2plug.in/ns/lv2core#maximum>" { maximum[$1] = $3 }
    function number(literal) { gsub(/"|\^\^.*/, "", literal); return literal + 0 }
    END {
        bad = 0
        for (point in owner) seen[owner[point], number(value[point])]++
        for (p in count) {
            for (i = 0; i < count[p]; i++)
                if (seen[p, i] != 1) { print "scale points of " p " are not 0.." count[p] - 1; bad = 1; break }
            if (number(maximum[p]) != count[p] - 1) { print p " has " count[p] " scale points up to " number(maximum[p]); bad = 1 }
        }
        if (length(count) < 14) { print "only " length(count) " parameters with scale points"; bad = 1 }
        exit bad
    }' || failed=1

[ "$failed" = 0 ] && echo "LV2 metadata: valid" 
exit "$failed"
