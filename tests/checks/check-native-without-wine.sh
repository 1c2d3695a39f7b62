#!/bin/sh
# The native test program links none of the Wine support: fails, naming them, where a symbol
# that the Wine support's library defines (its own, not the inline and template code that it
# shares with every program) is defined in the native test program too.
#   sh check-native-without-wine.sh <nm> <the Wine support's library> <the native test program>
set -eu
own() {
    "$1" --defined-only --extern-only "$2" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' |
        sort -u
}
both=$({ own "$1" "$2"; own "$1" "$3"; } | sort | uniq -d)
if [ -n "$both" ]; then
    echo "$3 holds what the Wine support defines:" >&2
    echo "$both" | c++filt >&2
    exit 1
fi
