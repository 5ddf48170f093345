#!/usr/bin/env bash
# The runtime as a game gets it: configured alone (SKM_VIEWER=OFF, no tests),
# built, installed to a prefix of its own, and then examples/hello,
# examples/pack and a game whose names meet ours (tests/package/game) built
# against that prefix with find_package(SkinnedMesh), run, and their output
# checked; the same runtime as a shared library; and every C++ block of
# docs/embedding.md compiled and linked against that prefix.
#
# The configures run as on a machine with nothing but nlohmann-json3-dev,
# libpng-dev, cmake and g++: every other package this project or its tests
# ever look for is disabled (CMAKE_DISABLE_FIND_PACKAGE_<Pkg>=ON; PkgConfig
# among them, which every pkg-config module is found through), and the
# configure's trace must show that nothing else is looked for.
#
#   package.sh OUTPUT-DIR      (JOBS: parallel compiles, 3 unless set)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${JOBS:-3}
rm -rf "$1" && mkdir -p "$1"
# Absolute, since the steps below run in folders of their own.
out=$(cd "$1" && pwd)
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES
failures=0
checks=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
    checks=$((checks + 1))
}
pass() {
    echo "ok: $*"
    checks=$((checks + 1))
}
# Stops at a step the rest cannot go on without, naming its log.
step() {
    local name=$1 log=$out/$2.log
    shift 2
    if "$@" >"$log" 2>&1; then
        pass "$name"
    else
        fail "$name: see $log"
        tail -n 30 "$log" >&2
        echo "$((checks - failures)) passed, $failures failed"
        exit 1
    fi
}

disabled=()
for package in SDL2 GIF X11 PkgConfig GTest benchmark Eigen3 glm Threads Python3 Doxygen; do
    disabled+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON")
done
version=$(sed -n 's/^project(skinned_mesh VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[[ -n "$version" ]] || { echo "no project version in CMakeLists.txt" >&2; exit 1; }
prefix=$out/prefix

# --- The runtime alone: configured, built, installed -------------------------------
step "the runtime configures alone" configure cmake -S "$root" -B "$out/runtime" -DSKM_VIEWER=OFF \
    -DSKM_TESTS=OFF -DSKM_WERROR=ON "${disabled[@]}" --trace-expand --trace-redirect="$out/configure.trace"
# Every search the project's own files make, and what it searched for.
# (A call that cmake_language(EVAL) makes is traced as FILE:LINE:EVAL(N).)
searches=$(grep -E "^$root/[^(:]*(\([0-9]+\)|:[0-9]+:EVAL\([0-9]+\)): *(find_package|find_library|find_path|find_file|find_program|pkg_check_modules|pkg_search_module)\(" \
    "$out/configure.trace" | sed -E 's/^[^ ]*: +//' | sort -u)
unexpected=$(grep -vE '^(find_package\((nlohmann_json 3.10|PNG|OpenMP COMPONENTS CXX)( REQUIRED)? *\)|find_library\(SKM_LIBMVEC mvec *\))$' <<<"$searches" || true)
[[ -n "$searches" && -z "$unexpected" ]] &&
    pass "the runtime's configure looks for nlohmann-json, libpng, OpenMP and libmvec only" ||
    fail "the runtime's configure looks for more: $unexpected"
found=$(grep -E '^(SDL2|GIF|X11|WEBP|IMGUI|XCB|GTest|GTEST|benchmark|Eigen3|glm|PKG_CONFIG|VALGRIND)[_A-Za-z0-9]*[:=]' \
    "$out/runtime/CMakeCache.txt" || true)
[[ -z "$found" ]] && pass "the runtime's cache holds none of the viewer's packages" ||
    fail "the runtime's cache holds: $found"
step "the runtime builds" build cmake --build "$out/runtime" -j "$jobs"
step "the runtime installs" install cmake --install "$out/runtime" --prefix "$prefix"

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$out/runtime/CMakeCache.txt")
missing=()
for file in "$libdir/libskm_runtime.a" include/skm/Version.h include/skm/rig/RigFile.h \
    include/skm/skeleton/Skeleton.h include/skm/crowd/Crowd.h "$libdir/cmake/SkinnedMesh/SkinnedMeshConfig.cmake" \
    "$libdir/cmake/SkinnedMesh/SkinnedMeshConfigVersion.cmake" "$libdir/cmake/SkinnedMesh/SkinnedMeshTargets.cmake" \
    "$libdir/pkgconfig/skinned-mesh.pc"; do
    [[ -f "$prefix/$file" ]] || missing+=("$file")
done
((${#missing[@]} == 0)) && pass "installed: library, headers under include/skm, CMake package, pkg-config file" ||
    fail "not installed: ${missing[*]}"
stray=$( (cd "$prefix/include" && find . -type f ! -path './skm/*'; grep -rlE '#include "(viewer|tests)/' .) || true)
[[ -z "$stray" ]] && pass "the headers are skm/'s alone and include nothing of the viewer" ||
    fail "installed headers out of skm/ or including the viewer: $stray"

# --- The example, built against the installed package ------------------------------
step "examples/hello configures with find_package(SkinnedMesh)" hello-configure cmake -S "$root/examples/hello" \
    -B "$out/hello" -DCMAKE_PREFIX_PATH="$prefix" "${disabled[@]}"
step "examples/hello builds" hello-build cmake --build "$out/hello" -j "$jobs"
needed=$(readelf -d "$out/hello/hello" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
grep -qiE 'sdl|gif|webp|imgui|x11|xcb' <<<"$needed" && fail "hello links the viewer's libraries: $needed" ||
    pass "hello links $needed"
mkdir -p "$out/run"
(cd "$out/run" && "$out/hello/hello") >"$out/hello.out" 2>"$out/hello.err" && status=0 || status=$?
[[ $status == 0 && ! -s "$out/hello.err" ]] && pass "hello runs headless" ||
    fail "hello: status $status, said $(cat "$out/hello.err")"
[[ "$(head -n 1 "$out/hello.out")" == "hello on the skinned-mesh runtime $version ($version)" ]] &&
    pass "hello reports the version $version from skm/Version.h" || fail "hello said: $(head -n 1 "$out/hello.out")"
# The root turns a quarter turn in a second: at frame f, time f/4 and angle
# a = (f/4)(pi/2), the root's vertex (1, 1) is at (cos a - sin a, sin a + cos a)
# and the arm's (4, 0) at (4 cos a, 4 sin a).
expected=$(awk 'BEGIN { for (f = 0; f < 5; f++) { a = f / 4 * 1.5707963
    printf "frame %d: (%.4f, %.4f) (%.4f, %.4f)\n", f, cos(a) - sin(a), sin(a) + cos(a), 4 * cos(a), 4 * sin(a) } }')
got=$(tail -n +2 "$out/hello.out" | sed 's/-0\.0000/0.0000/g')
expected=$(sed 's/-0\.0000/0.0000/g' <<<"$expected")
[[ "$got" == "$expected" ]] && pass "hello draws five frames of the clip, each vertex where the pose puts it" ||
    fail "hello drew:"$'\n'"$got"$'\n'"where the pose puts the vertices:"$'\n'"$expected"

# --- examples/pack: rigs from memory, characters, instances on threads ------------
# The game's own threads are CMake's Threads, which the runtime never looks for.
threaded=()
for flag in "${disabled[@]}"; do [[ $flag == *_Threads=ON ]] || threaded+=("$flag"); done
step "examples/pack configures with find_package(SkinnedMesh)" pack-configure cmake -S "$root/examples/pack" \
    -B "$out/pack" -DCMAKE_PREFIX_PATH="$prefix" "${threaded[@]}"
step "examples/pack builds" pack-build cmake --build "$out/pack" -j "$jobs"
(cd "$out/run" && "$out/pack/pack" "$root/rigs") >"$out/pack.out" 2>"$out/pack.err" && status=0 || status=$?
[[ $status == 0 && ! -s "$out/pack.err" ]] && pass "pack runs headless" ||
    fail "pack: status $status, said $(cat "$out/pack.err")"
# Images left undecoded: the squid asks the pack for nothing, the lamp for
# its atlas alone, whose size it states; no image has pixels.
printf -v want '%s\n' "squid: 28 bones, 244 vertices, 11 parts, 2 clips; asked the pack for nothing" \
    "  image squid: art/squid.png, 0x0, no pixels: yes" "  image glow: art/squid-glow.png, 0x0, no pixels: yes" \
    "  two threads draw what one does: yes" \
    "lamp: 5 bones, 24 vertices, 6 parts, 2 clips; asked the pack for art/lamp/lamp_tex.json" \
    "  image atlas: art/lamp/lamp_tex.png, 128x64, no pixels: yes" "  two threads draw what one does: yes"
got=$(grep -v '^  hero at ' "$out/pack.out" || true)
[[ "$got"$'\n' == "$want" && $(grep -c '^  hero at 1.00 s: [1-9][0-9]* corners, first part image 0 ' "$out/pack.out") == 2 ]] &&
    pass "pack loads the squid and the lamp from memory undecoded, and two threads draw what one does" ||
    fail "pack said:"$'\n'"$(cat "$out/pack.out")"$'\n'"instead of:"$'\n'"$want"

# --- The package's version, and pkg-config ----------------------------------------
mkdir -p "$out/probe"
major=${version%%.*}
cat >"$out/probe/CMakeLists.txt" <<PROBE
cmake_minimum_required(VERSION 3.25)
project(probe LANGUAGES CXX)
find_package(SkinnedMesh $((major + 1)) QUIET)
message(STATUS "next major: \${SkinnedMesh_FOUND}")
find_package(SkinnedMesh $version EXACT QUIET)
message(STATUS "this version: \${SkinnedMesh_FOUND} \${SkinnedMesh_VERSION}")
PROBE
cmake -S "$out/probe" -B "$out/probe/build" -DCMAKE_PREFIX_PATH="$prefix" "${disabled[@]}" >"$out/probe.log" 2>&1 || true
grep -q "next major: 0" "$out/probe.log" && grep -q "this version: 1 $version" "$out/probe.log" &&
    pass "the package is version $version and refuses a request for version $((major + 1))" ||
    fail "the package's version file: $(grep -E 'next major|this version' "$out/probe.log")"
if command -v pkg-config >/dev/null; then
    export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
    [[ "$(pkg-config --modversion skinned-mesh)" == "$version" ]] && pass "pkg-config knows skinned-mesh $version" ||
        fail "pkg-config --modversion skinned-mesh: $(pkg-config --modversion skinned-mesh 2>&1)"
    read -ra flags <<<"$(pkg-config --cflags --libs skinned-mesh)"
    if g++ -std=c++20 "$root/examples/hello/main.cpp" -o "$out/hello-pc" "${flags[@]}" 2>"$out/pkg-config.log" &&
        (cd "$out/run" && "$out/hello-pc") | cmp -s - "$out/hello.out"; then
        pass "hello built with pkg-config's flags alone draws the same"
    else
        fail "hello through pkg-config: $(head -n 5 "$out/pkg-config.log")"
    fi
fi

# --- The runtime as a shared library ----------------------------------------------
# Versioned as the package is: a game linked against 1.x asks for
# libskm_runtime.so.1, which a later 1.y installs too and a 2.0 does not.
shared=$out/shared-prefix
step "the runtime configures as a shared library" shared-configure cmake -S "$root" -B "$out/runtime-shared" \
    -DSKM_VIEWER=OFF -DSKM_TESTS=OFF -DSKM_WERROR=ON -DBUILD_SHARED_LIBS=ON "${disabled[@]}"
step "the shared runtime builds" shared-build cmake --build "$out/runtime-shared" -j "$jobs"
step "the shared runtime installs" shared-install cmake --install "$out/runtime-shared" --prefix "$shared"
soname=$(readelf -d "$shared/$libdir/libskm_runtime.so" 2>/dev/null | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ "$soname" == "libskm_runtime.so.$major" && -f "$shared/$libdir/libskm_runtime.so.$version" &&
    -L "$shared/$libdir/libskm_runtime.so.$major" ]] &&
    pass "the shared runtime is libskm_runtime.so.$version, named libskm_runtime.so.$major" ||
    fail "the shared runtime's name: soname '$soname', files $(cd "$shared/$libdir" && echo libskm_runtime.*)"
step "examples/hello builds against the shared runtime" hello-shared cmake -S "$root/examples/hello" \
    -B "$out/hello-shared" -DCMAKE_PREFIX_PATH="$shared" "${disabled[@]}" &&
    step "examples/hello links the shared runtime" hello-shared-build cmake --build "$out/hello-shared" -j "$jobs"
(cd "$out/run" && "$out/hello-shared/hello") | cmp -s - "$out/hello.out" &&
    pass "hello on the shared runtime draws the same" || fail "hello on the shared runtime draws otherwise"

# --- Every C++ block of docs/embedding.md, against the installed headers -------------
# Each ```cpp block becomes a file of its own: its #include lines first, then
# the names the doc takes as the game's own (a rig in hand, its skeleton and
# mesh, a character and an instance of it, a pack, a draw callback;
# snippets.h below, which includes the
# runtime's headers it needs for them), then the rest of the block as the
# body of a function. All are compiled with warnings as errors and linked
# against skm::runtime, so that a call the library lacks fails too; nothing
# runs.
snippets=$out/snippets
mkdir -p "$snippets"
awk -v dir="$snippets" '
    /^```cpp$/ { n++; file = sprintf("%s/snippet-%d.block", dir, n); print FILENAME ":" FNR + 1 > file; next }
    /^```/ { file = ""; next }
    file != "" { print > file }
' "$root/docs/embedding.md"
cat >"$snippets/snippets.h" <<'SNIPPETS'
#pragma once
#include <skm/character/Character.h>
#include <skm/character/CharacterInstance.h>
#include <skm/mesh/SkinnedMesh.h>
#include <skm/rig/Rig.h>
#include <skm/rig/RigSource.h>
#include <skm/skeleton/Skeleton.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

// A game's own pack of files, and its own drawing and reporting.
using Entry = std::vector<unsigned char>;
struct Pack {
    const Entry* Find(const std::string& path) const;
};
void draw(float x, float y);
void draw(std::span<const skm::Point2D> positions);
void vertex(skm::Point2D at, skm::TexCoord uv, std::int32_t image, std::uint32_t tint, skm::DrawBlend blend);
void Report(const std::string& line);
SNIPPETS
names=()
for block in "$snippets"/snippet-*.block; do
    name=$(basename "$block" .block)
    names+=("$name")
    {
        echo "// $(head -n 1 "$block")"
        tail -n +2 "$block" | grep -E '^#include' || true
        echo '#include "snippets.h"'
        echo "void ${name//-/_}(const skm::Rig& rig, skm::CSkeleton& skeleton, skm::CSkinnedMesh& mesh,"
        echo "        const Pack& pack, std::string_view text, const std::string& name,"
        echo "        const skm::RigFileSource& source, const skm::CCharacter& character,"
        echo "        const skm::CCharacterInstance& hero, double dt, double time) {"
        echo "{"
        tail -n +2 "$block" | grep -vE '^#include' || true
        echo "}"
        echo "}"
    } >"$snippets/$name.cpp"
done
cat >"$snippets/CMakeLists.txt" <<SNIPPETS
cmake_minimum_required(VERSION 3.25)
project(snippets LANGUAGES CXX)
find_package(SkinnedMesh $version REQUIRED)
add_executable(snippets main.cpp $(printf '%s.cpp ' "${names[@]}"))
target_compile_features(snippets PRIVATE cxx_std_20)
target_compile_options(snippets PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter -Wno-unused-variable)
target_link_libraries(snippets PRIVATE skm::runtime)
SNIPPETS
{
    echo '#include "snippets.h"'
    echo 'const Entry* Pack::Find(const std::string&) const { return nullptr; }'
    echo 'void draw(float, float) {}'
    echo 'void draw(std::span<const skm::Point2D>) {}'
    echo 'void vertex(skm::Point2D, skm::TexCoord, std::int32_t, std::uint32_t, skm::DrawBlend) {}'
    echo 'void Report(const std::string&) {}'
    echo '// Linked with every snippet, never run.'
    echo 'int main() { return 0; }'
} >"$snippets/main.cpp"
((${#names[@]} >= 8)) && pass "docs/embedding.md has ${#names[@]} C++ blocks" ||
    fail "docs/embedding.md has ${#names[@]} C++ blocks, fewer than the 8 it had"
step "the C++ blocks of docs/embedding.md configure against the package" snippets-configure \
    cmake -S "$snippets" -B "$snippets/build" -DCMAKE_PREFIX_PATH="$prefix" "${disabled[@]}"
step "the C++ blocks of docs/embedding.md compile and link against the installed headers" snippets-build \
    cmake --build "$snippets/build" -j "$jobs"

# --- A game whose names are ours: engine, image/Image.h, struct Key -------------------
step "the game with a target engine, an image/Image.h and a struct Key configures" game-configure \
    cmake -S "$root/tests/package/game" -B "$out/game" -DCMAKE_PREFIX_PATH="$prefix" "${disabled[@]}"
step "the game builds" game-build cmake --build "$out/game" -j "$jobs"
"$out/game/game" >"$out/game.out" 2>&1 && status=0 || status=$?
printf -v want '%s\n' "game image 320x200 by game; runtime image 0x0" "keys 32 27; clip keys 2; angle at 0.5 s 0.2500" \
    "track keys 101, length 60.0"
[[ $status == 0 && "$(cat "$out/game.out")"$'\n' == "$want" ]] &&
    pass "the game's names and ours each do their own work" ||
    fail "the game: status $status, said:"$'\n'"$(cat "$out/game.out")"$'\n'"instead of:"$'\n'"$want"

echo "$((checks - failures)) passed, $failures failed"
((failures == 0))
