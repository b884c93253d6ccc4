#!/usr/bin/env bash
# Checks what the project ships besides the program: the install rules, the
# Debian package that `cpack -G DEB` makes, and the manual page.
#   tests/packaging/check_package.sh BUILD_DIR
# BUILD_DIR is a configured and built tree. Needs cmake, cpack, dpkg-deb and
# groff (Debian packages cmake, dpkg-dev, groff-base).
set -uo pipefail

if [ $# -ne 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
    echo "usage: $0 BUILD_DIR (a configured and built tree)" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
page="$source_dir/man/varnook.1"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...: one pass or fail
    local description=$1; shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok: $description"
    else
        failed=$((failed + 1))
        echo "FAILED: $description"
        return 1
    fi
}
contains() { grep -qxF -- "$2" <<<"$1"; }

for tool in cmake cpack dpkg-deb groff setsid; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed" >&2; exit 1; }
done

# What `cmake --install` puts under a prefix.
prefix="$tmp/prefix"
check "cmake --install succeeds" cmake --install "$build" --prefix "$prefix"
check "bin/varnook is installed and executable" test -x "$prefix/bin/varnook"
check "the manual page is installed as written" cmp -s "$page" "$prefix/share/man/man1/varnook.1"
check "bin/varnook-convert is installed and executable" test -x "$prefix/bin/varnook-convert"
check "the converter's manual page is installed as written" \
    cmp -s "$source_dir/man/varnook-convert.1" "$prefix/share/man/man1/varnook-convert.1"

# The Debian package.
( cd "$build" && cpack -G DEB -B "$tmp/package" ) >"$tmp/cpack.log" 2>&1
check "cpack -G DEB succeeds" test $? -eq 0 || cat "$tmp/cpack.log"
deb=$(find "$tmp/package" -maxdepth 1 -name 'varnook_*.deb' | head -n 1)
check "cpack makes varnook_VERSION_ARCH.deb" test -n "$deb"
if [ -n "$deb" ]; then
    listing=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
    check "the package holds ./usr/bin/varnook" contains "$listing" ./usr/bin/varnook
    check "the package holds the manual page" contains "$listing" ./usr/share/man/man1/varnook.1
    check "the package holds ./usr/bin/varnook-convert" contains "$listing" ./usr/bin/varnook-convert
    check "the package holds the converter's manual page" contains "$listing" ./usr/share/man/man1/varnook-convert.1

    check "Package is varnook" test "$(dpkg-deb -f "$deb" Package)" = varnook
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
    check "Version is the project's ($version)" test "$(dpkg-deb -f "$deb" Version)" = "$version"
    check "Section is utils" test "$(dpkg-deb -f "$deb" Section)" = utils
    check "Maintainer is set" test -n "$(dpkg-deb -f "$deb" Maintainer)"
    depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ *$//')
    check "Depends names libtinfo6 (>= 6)" contains "$depends" "libtinfo6 (>= 6)"
    check "Depends names ncurses-base" contains "$depends" "ncurses-base"
    check "Depends names zlib1g" contains "$depends" "zlib1g"
    check "Recommends names console-data" test "$(dpkg-deb -f "$deb" Recommends)" = console-data

    # The packaged (stripped) program still runs: without a controlling
    # terminal it writes the terminal output to standard output.
    dpkg-deb -x "$deb" "$tmp/unpacked"
    printf 'packaged @1E@run\r\n' >"$tmp/input.txt"
    setsid -w env TERM=dumb LANG=C "$tmp/unpacked/usr/bin/varnook" "$tmp/input.txt" \
        </dev/null >"$tmp/run.out" 2>"$tmp/run.err"
    check "the packaged program exits 0" test $? -eq 0
    check "the packaged program shows the text" grep -qF "packaged run" "$tmp/run.out"
    "$tmp/unpacked/usr/bin/varnook-convert" -t utf8 --colors 16 "$tmp/input.txt" >"$tmp/convert.out"
    check "the packaged converter writes the text in its colours" \
        grep -qF $'\e[0;37;40mpackaged \e[93;44mrun\e[37;40m ' "$tmp/convert.out"
fi

# The manual pages: no warning at all from groff.
groff_output=$(groff -ww -z -man "$page" 2>&1)
check "groff -ww -z -man finds no fault in the manual page" test -z "$groff_output" || echo "$groff_output"
groff_output=$(groff -ww -z -t -man "$source_dir/man/varnook-convert.1" 2>&1)
check "groff -ww -z -t -man finds no fault in the converter's manual page" test -z "$groff_output" || echo "$groff_output"

echo "packaging: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
