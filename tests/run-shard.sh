#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run-shard.sh <index> <count> <QtTest program> [arguments...]: runs every
# count-th test function of the program, from the index-th on (counting from
# 1), so that one long test runs as several ctest tests side by side. Each
# part runs the program's initTestCase and cleanupTestCase, as a whole run
# does, and every function with all of its data rows.
set -euo pipefail
index=$1 count=$2 program=$3
shift 3
mapfile -t functions < <("$program" -functions 2>/dev/null | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)()$/\1/p')
if ((${#functions[@]} < count)); then
    echo "run-shard: $program lists ${#functions[@]} test functions, fewer than the $count parts asked for" >&2
    exit 1
fi
mine=()
for i in "${!functions[@]}"; do
    ((i % count == index - 1)) && mine+=("${functions[i]}")
done
exec "$program" "$@" "${mine[@]}"
