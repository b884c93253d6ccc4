#!/usr/bin/env bash
# Runs a browser check of this folder with the browser driver (npm's
# playwright-core, which scripts/dev deps installs into DRIVER/node_modules)
# and chromium from PATH; exits 77 (skipped) without the driver. Fetches
# nothing.
#   browser_check.sh DRIVER CONVERTER MODEL_SCREEN  the converter's pages (browser_check.mjs)
#   browser_check.sh DRIVER --index CONVERTER FONT  the gallery's index page (index_check.mjs)
#   browser_check.sh DRIVER --pages CONVERTER FONT  what a visitor sees of the pages (page_check.mjs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
modules=$1
shift
if [ ! -f "$modules/node_modules/playwright-core/package.json" ]; then
    echo "skipped: the browser driver is not in $modules (scripts/dev deps installs it)"
    exit 77
fi
case ${1:-} in
    --index) check=index_check.mjs; shift ;;
    --pages) check=page_check.mjs; shift; set -- "$@" "$here/../../examples" ;;
    *) check=browser_check.mjs; set -- "$@" "$here/../../examples" ;;
esac
cp "$here/$check" "$modules/"
CHROMIUM=$(command -v chromium) exec node "$modules/$check" "$@"
