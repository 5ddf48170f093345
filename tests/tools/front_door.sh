#!/usr/bin/env bash
# The front door as a newcomer meets it: every example in the README and in
# docs/ runs the program that `make run` builds, and `make run` builds
# quietly (the build's progress, and none of the "Entering directory" lines
# of the makes that cmake runs within make) and then starts it with ARGS.
# The build is the Makefile's own, on a project of one small program.
#
#   front_door.sh OUTPUT-DIR
set -euo pipefail

out=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$out" && mkdir -p "$out"
# Run from `make test`, make's settings are in the environment: the
# Makefile under test must act on its own.
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# --- The examples name the program `make run` builds ---------------------------------
program=$(make -C "$root" --no-print-directory -n run SKM_NO_DEPS=1 |
    awk '$1 ~ /skinned-mesh$/ { print $1 }' | tail -n 1)
program=${program#./}
[[ -n "$program" ]] && pass "make run starts $program" || fail "make -n run starts no skinned-mesh"
examples=0
for doc in "$root/README.md" "$root"/docs/*.md; do
    while read -r first; do
        examples=$((examples + 1))
        [[ "$first" == "$program" ]] ||
            fail "${doc#"$root"/}: an example runs $first, which make run does not build ($program)"
    done < <(awk '/^```/ { inside = !inside; next } inside && $1 ~ /skinned-mesh$/ { print $1 }' "$doc")
done
((examples >= 8)) && pass "$examples examples run $program" || fail "only $examples examples found"

# --- make run: quiet but for progress, then the program --------------------------------
project=$out/project
mkdir -p "$project/tools"
cp "$root/Makefile" "$project/"
cp "$root/tools/ensure-packages.sh" "$project/tools/"
cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(front_door CXX)
# What the Makefile passes to the real project.
option(SKM_TESTS "" OFF)
option(SKM_WERROR "" OFF)
add_library(greeting STATIC greeting.cpp)
add_executable(skinned-mesh main.cpp)
target_link_libraries(skinned-mesh PRIVATE greeting)
EOF
cat >"$project/greeting.cpp" <<'EOF'
const char* Greeting() { return "started with:"; }
EOF
cat >"$project/main.cpp" <<'EOF'
#include <cstdio>
const char* Greeting();
int main(int argc, char** argv) {
    std::printf("%s", Greeting());
    for (int i = 1; i < argc; ++i) std::printf(" %s", argv[i]);
    std::printf("\n");
}
EOF
status=0
# As typed in the project's folder (make's -C would bring a flag of its own).
(cd "$project" && make run SKM_NO_DEPS=1 JOBS=2 ARGS='--rig a.json --panel') >"$out/run.log" 2>&1 ||
    status=$?
[[ "$status" == 0 ]] && pass "make run: status 0" || fail "make run: status $status ($(tail -n 3 "$out/run.log"))"
if grep -q "directory '" "$out/run.log"; then
    fail "make run names the folders it enters: $(grep -c "directory '" "$out/run.log") lines such as $(grep -m 1 "directory '" "$out/run.log")"
else
    pass "make run names no folders"
fi
grep -q '^\[100%\] Built target skinned-mesh$' "$out/run.log" && pass "make run shows the build's progress" ||
    fail "make run shows no progress: $(cat "$out/run.log")"
[[ "$(tail -n 1 "$out/run.log")" == "started with: --rig a.json --panel" ]] &&
    pass "make run starts the program with ARGS" || fail "make run ended with: $(tail -n 1 "$out/run.log")"

if ((failures > 0)); then
    echo "$failures check(s) failed; output in $out" >&2
    exit 1
fi
echo "all checks passed"
