#!/usr/bin/env bash
# Configures and builds into build/ (tests included unless VANTORA_BUILD_TESTS=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DVANTORA_BUILD_TESTS="${VANTORA_BUILD_TESTS:-ON}" >/dev/null
cmake --build build -j "$(nproc)"
