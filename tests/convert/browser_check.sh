#!/usr/bin/env bash
# Runs a browser check of this folder with playwright-core installed from the
# npm registry into the build folder (once), and chromium from PATH.
#   browser_check.sh BUILD_DIR --setup                 install playwright-core alone
#   browser_check.sh BUILD_DIR CONVERTER MODEL_SCREEN  the converter's pages (browser_check.mjs)
#   browser_check.sh BUILD_DIR --index CONVERTER FONT  the gallery's index page (index_check.mjs)
#   browser_check.sh BUILD_DIR --pages CONVERTER FONT  what a visitor sees of the pages (page_check.mjs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
modules=$1/npm-convert
shift
if [ ! -d "$modules/node_modules/playwright-core" ]; then
    mkdir -p "$modules"
    cp "$here/package.json" "$modules/"
    npm install --prefix "$modules" --no-audit --no-fund --silent >/dev/null
fi
case ${1:-} in
    --setup) exit 0 ;;
    --index) check=index_check.mjs; shift ;;
    --pages) check=page_check.mjs; shift; set -- "$@" "$here/../../examples" ;;
    *) check=browser_check.mjs; set -- "$@" "$here/../../examples" ;;
esac
cp "$here/$check" "$modules/"
CHROMIUM=$(command -v chromium) exec node "$modules/$check" "$@"
