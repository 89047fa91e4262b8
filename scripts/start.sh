#!/usr/bin/env bash
# Installs what is missing, builds the launcher and starts it (arguments are passed on).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
VANTORA_BUILD_TESTS=OFF scripts/build.sh
exec build/launcher/vantora-launcher "$@"
