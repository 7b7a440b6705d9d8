#!/usr/bin/env bash
# The engine as other projects take it, each way built and run for real with
# the README's example program (examples/food_operators.cpp, whose output
# must equal examples/expected_output.txt byte for byte):
#   - a shared library (BUILD_SHARED_LIBS=ON): SONAME, installed, found with
#     find_package(dbms 1.0) by a CMake consumer;
#   - the same installed package through pkg-config (dbms.pc), shared and
#     static;
#   - add_subdirectory() of this source tree into a host project, which
#     must get the <dbms/...> includes and none of the project's tests.
# Everything happens in a scratch directory.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected=$root/examples/expected_output.txt

check_output() {  # name program
  local out=$work/$1.out
  (cd "$work" && "$2") >"$out"
  cmp -s "$out" "$expected" || { echo "$1: output differs from $expected"; diff "$out" "$expected" | head; exit 1; }
  echo "$1: expected output"
}

echo "-- shared library"
cmake -S . -B "$work/shared" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DDBMS_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/shared" >/dev/null
cmake --install "$work/shared" --prefix "$work/prefix-shared" >/dev/null
lib=$(find "$work/prefix-shared" -name 'libdbms.so.*.*' | head -n 1)
[ -n "$lib" ] || { echo "no versioned shared library installed"; exit 1; }
readelf -d "$lib" | grep -q 'SONAME.*libdbms\.so\.1\]' || { echo "libdbms has no SONAME libdbms.so.1"; exit 1; }
cat >"$work/consumer.cmake" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES CXX)
find_package(dbms 1.0 REQUIRED)
add_executable(food_operators ${EXAMPLE})
target_link_libraries(food_operators PRIVATE dbms::engine)
CMAKE
mkdir -p "$work/consumer-src" && cp "$work/consumer.cmake" "$work/consumer-src/CMakeLists.txt"
cmake -S "$work/consumer-src" -B "$work/consumer-shared" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix-shared" \
  -DEXAMPLE="$root/examples/food_operators.cpp" >/dev/null
cmake --build "$work/consumer-shared" >/dev/null
ldd "$work/consumer-shared/food_operators" | grep -q "$work/prefix-shared" ||
  { echo "the CMake consumer does not load the installed shared library"; exit 1; }
check_output find_package-shared "$work/consumer-shared/food_operators"
"$work/prefix-shared/bin/dbms" </dev/null >/dev/null || { echo "the installed program does not run"; exit 1; }

echo "-- pkg-config"
export PKG_CONFIG_PATH=$work/prefix-shared/lib/pkgconfig
[ "$(pkg-config --modversion dbms)" = "$(grep -o '"[0-9.]*"' src/Version.h | tr -d '"')" ] ||
  { echo "dbms.pc has another version than src/Version.h"; exit 1; }
# shellcheck disable=SC2046
g++ -std=c++20 -o "$work/pc-shared" "$root/examples/food_operators.cpp" $(pkg-config --cflags --libs dbms) \
  -Wl,-rpath,"$(pkg-config --variable=libdir dbms)"
check_output pkg-config-shared "$work/pc-shared"
cmake -S . -B "$work/static" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDBMS_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/static" --target dbms_engine >/dev/null
cmake --install "$work/static" --prefix "$work/prefix-static" --component Development >/dev/null
export PKG_CONFIG_PATH=$work/prefix-static/lib/pkgconfig
# shellcheck disable=SC2046
g++ -std=c++20 -o "$work/pc-static" "$root/examples/food_operators.cpp" $(pkg-config --cflags --libs --static dbms)
check_output pkg-config-static "$work/pc-static"

echo "-- add_subdirectory"
mkdir -p "$work/host"
cat >"$work/host/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(host LANGUAGES CXX)
enable_testing()
add_subdirectory("$root" dbms)
add_executable(food_operators "$root/examples/food_operators.cpp")
target_link_libraries(food_operators PRIVATE dbms::engine)
CMAKE
cmake -S "$work/host" -B "$work/host-build" -G Ninja >/dev/null
cmake --build "$work/host-build" --target food_operators >/dev/null
check_output add_subdirectory "$work/host-build/food_operators"
tests=$(ctest --test-dir "$work/host-build" -N | sed -n 's/^Total Tests: //p')
[ "$tests" = 0 ] || { echo "add_subdirectory brought $tests of the project's tests into the host"; exit 1; }
echo "packaging: shared, pkg-config and add_subdirectory consumers all work"
