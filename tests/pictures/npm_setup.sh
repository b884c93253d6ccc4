#!/usr/bin/env bash
# Installs the npm packages of the picture checks' lock file into a folder
# of the build, once: again only when the lock file changes.
#   npm_setup.sh SOURCE_DIR DEST_DIR
set -euo pipefail
source=$1 dest=$2
mkdir -p "$dest"
if [ -d "$dest/node_modules/playwright-core" ] && cmp -s "$source/package-lock.json" "$dest/package-lock.json"; then
    exit 0
fi
cp "$source/package.json" "$source/package-lock.json" "$dest/"
cd "$dest"
npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
