#!/bin/sh
# Installs the build into a fresh prefix, then configures, builds and runs the consumer against that prefix alone.
# Arguments: the build folder, this folder, a scratch folder.
set -eu
build=$1 here=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch/source"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cp "$here/consumer.cpp" "$scratch/source/"
cp "$here/project.cmake" "$scratch/source/CMakeLists.txt"
cmake -S "$scratch/source" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="${CXX:-g++}" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/build" >/dev/null
"$scratch/build/consumer"
