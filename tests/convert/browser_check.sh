#!/usr/bin/env bash
# Runs browser_check.mjs with playwright-core installed from the npm registry
# into the build folder (once), and chromium from PATH.
#   browser_check.sh BUILD_DIR CONVERTER MODEL_SCREEN
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
modules=$1/npm-convert
if [ ! -d "$modules/node_modules/playwright-core" ]; then
    mkdir -p "$modules"
    cp "$here/package.json" "$modules/"
    npm install --prefix "$modules" --no-audit --no-fund --silent >/dev/null
fi
cp "$here/browser_check.mjs" "$modules/"
CHROMIUM=$(command -v chromium) exec node "$modules/browser_check.mjs" "$2" "$3" "$here/../../examples"
