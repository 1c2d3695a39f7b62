#!/bin/sh
# The pieces of the test support (tests/support, each .h taken with its .cpp) depend one way:
# fails, naming the loop, where the includes among them go round in one.
#   sh check-support-includes.sh <the support's folder>
set -eu
cd "$1"
for file in *.h *.cpp; do
    sed -n 's/^#include "\(.*\)\.h"$/\1/p' "$file" | while read -r included; do
        if [ -e "$included.h" ]; then
            echo "${file%.*} $included"
        fi
    done
done | tsort >/dev/null
