#!/usr/bin/env bash
# Runs the page tests: installs playwright-core from the lock file when it is missing, then
# node's test runner on every *.test.mjs here. The browser is Debian's chromium, never a download.
set -euo pipefail
cd "$(dirname "$0")"
if [[ ! -x /usr/bin/chromium ]]; then
  echo "page tests: /usr/bin/chromium is missing; install Debian's chromium package" >&2
  exit 1
fi
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "page tests: $tool is missing" >&2; exit 1; }
done
if [[ ! -d node_modules ]]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
fi
exec node --test
