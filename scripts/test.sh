#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite inside a private
# session bus with an unlocked keyring and a virtual X display with a window manager.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
scripts/build.sh
exec dbus-run-session -- scripts/with-test-desktop.sh \
  ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
