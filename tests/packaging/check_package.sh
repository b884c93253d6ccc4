#!/usr/bin/env bash
# Checks what the project ships besides the program: the install rules, the
# Debian package as scripts/make-package builds it (a Release build with
# Debian's build flags, in BUILD_DIR/package), lintian's verdict on it, and
# the manual pages.
#   tests/packaging/check_package.sh BUILD_DIR
# BUILD_DIR is a configured and built tree; in a sanitizer build, and where
# a tool it needs is missing, the check is skipped (exit 77) with the
# reason. Needs cmake, cpack, dpkg-dev, lintian, groff and binutils
# (scripts/dev deps installs them).
set -uo pipefail

if [ $# -ne 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
    echo "usage: $0 BUILD_DIR (a configured and built tree)" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if grep -qx 'VARNOOK_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "packaging: skipped in a sanitizer build (the package is built without sanitizers)"
    exit 77
fi

source "$(dirname "$0")/checks.sh"
contains() { grep -qxF -- "$2" <<<"$1"; }
same_as_gunzipped() { gzip -dc "$2" | cmp -s "$1" -; }

for tool in cmake cpack dpkg-deb dpkg-buildflags dpkg-shlibdeps lintian groff gzip readelf setsid; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/dev deps installs it)"; exit 77; }
done

# What `cmake --install` puts under a prefix.
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1
check "cmake --install succeeds" test $? -eq 0 || cat "$tmp/install.log"
check "bin/varnook is installed and executable" test -x "$prefix/bin/varnook"
check "the manual page is installed gzipped, as written" \
    same_as_gunzipped "$source_dir/man/varnook.1" "$prefix/share/man/man1/varnook.1.gz"

# The package, built as Debian builds its own.
deb=$("$source_dir/scripts/make-package" "$build/package" | tail -n 1)
check "scripts/make-package makes varnook_VERSION_ARCH.deb" test -f "$deb" || {
    echo "packaging: $passed passed, $failed failed"
    exit 1
}
package_build="$build/package/build"

listing=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
doc=./usr/share/doc/varnook
for program in $(grep '^\./usr/bin/.' <<<"$listing" | sed 's|^\./usr/bin/||'); do
    check "$program has its manual page, gzipped" contains "$listing" "./usr/share/man/man1/$program.1.gz"
    check "the packaged page of $program is man/$program.1" \
        bash -c "dpkg-deb --fsys-tarfile '$deb' | tar -xO ./usr/share/man/man1/$program.1.gz | gzip -dc | cmp -s '$source_dir/man/$program.1' -"
done
check "the package holds ./usr/bin/varnook" contains "$listing" ./usr/bin/varnook
check "the package holds ./usr/bin/varnook-convert" contains "$listing" ./usr/bin/varnook-convert
for file in README.md copyright changelog.gz; do
    check "the package holds $doc/$file" contains "$listing" "$doc/$file"
done
for file in thumbnailers/varnook.thumbnailer mime/packages/varnook.xml; do
    check "the package holds ./usr/share/$file, as in data/" \
        bash -c "dpkg-deb --fsys-tarfile '$deb' | tar -xO ./usr/share/$file | cmp -s '$source_dir/data/${file##*/}' -"
done
for example in "$source_dir"/examples/*.txt; do
    check "the package holds the example $(basename "$example")" contains "$listing" "$doc/examples/$(basename "$example")"
done

dpkg-deb -x "$deb" "$tmp/unpacked"
check "Package is varnook" test "$(dpkg-deb -f "$deb" Package)" = varnook
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
check "Version is the project's ($version)" test "$(dpkg-deb -f "$deb" Version)" = "$version"
check "the changelog's latest entry is that version" \
    test "$(gzip -dc "$tmp/unpacked/${doc#./}/changelog.gz" | sed -n '1s/^varnook (\([^)]*\)).*/\1/p')" = "$version"
check "the copyright file is in the machine-readable format" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$tmp/unpacked/${doc#./}/copyright"
check "Section is utils" test "$(dpkg-deb -f "$deb" Section)" = utils
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ *$//')
check "Depends names libtinfo6 (>= 6)" contains "$depends" "libtinfo6 (>= 6)"
check "Depends names zlib1g" bash -c "grep -q '^zlib1g' <<<'$depends'"
check "console-data is suggested, not recommended (installing it asks about the keymap)" \
    test "$(dpkg-deb -f "$deb" Suggests)" = console-data -a -z "$(dpkg-deb -f "$deb" Recommends)"
check "the description names both programs" \
    bash -c "dpkg-deb -f '$deb' Description | grep -q 'varnook shows' && dpkg-deb -f '$deb' Description | grep -q 'varnook-convert writes'"
check "Depends names libdeflate0" bash -c "grep -q '^libdeflate0' <<<'$depends'"
check "Depends names no package twice" test -z "$(sed 's/ .*//' <<<"$depends" | sort | uniq -d)"
for program in varnook varnook-convert; do
    check "$program is stripped, its .comment section too" \
        bash -c "! readelf -S '$tmp/unpacked/usr/bin/$program' | grep -qE '\.symtab|\.debug_|\.comment'"
done

# Lintian checks every hardening feature but fortification, which it can
# only guess at (its override says why): every compilation had it.
check "every compilation of the package build had -D_FORTIFY_SOURCE=3 and -O2" \
    python3 - "$package_build/compile_commands.json" <<'EOF'
import json, sys
commands = [entry["command"].split() for entry in json.load(open(sys.argv[1]))]
def fortified(words):
    levels = [w for w in words if w.startswith(("-D_FORTIFY_SOURCE", "-U_FORTIFY_SOURCE"))]
    return bool(levels) and levels[-1] == "-D_FORTIFY_SOURCE=3" and "-O2" in words
sys.exit(0 if commands and all(fortified(words) for words in commands) else 1)
EOF

# Lintian at every level: no tag at all but the overridden ones, each of
# which has its reason in cmake/debian/lintian-overrides.
lintian --pedantic --display-info "$deb" >"$tmp/lintian.out" 2>"$tmp/lintian.err"
lintian_status=$?
cat "$tmp/lintian.out"
check "lintian runs" test "$lintian_status" -le 1 || cat "$tmp/lintian.err"
check "lintian finds no tag (--pedantic --display-info)" bash -c "! grep -qE '^[EWIPXC]: ' '$tmp/lintian.out'"
check "every override of lintian has its reason on the comment lines above it" \
    awk '/^#/ { reason = 1; next } /^[^ ]/ { if (!reason) exit 1; reason = 0 } END { exit 0 }' \
    "$source_dir/cmake/debian/lintian-overrides"

# The packaged (stripped) program still runs: without a controlling
# terminal it writes the terminal output to standard output.
printf 'packaged @1E@run\r\n' >"$tmp/input.txt"
setsid -w env TERM=dumb LANG=C "$tmp/unpacked/usr/bin/varnook" "$tmp/input.txt" \
    </dev/null >"$tmp/run.out" 2>"$tmp/run.err"
check "the packaged program exits 0" test $? -eq 0
check "the packaged program shows the text" grep -qF "packaged run" "$tmp/run.out"
"$tmp/unpacked/usr/bin/varnook-convert" -t utf8 --colors 16 "$tmp/input.txt" >"$tmp/convert.out"
check "the packaged converter writes the text in its colours" \
    grep -qF $'\e[0;37;40mpackaged \e[93;44mrun\e[0m' "$tmp/convert.out"

# The manual pages: no warning at all from groff.
for page in "$source_dir"/man/*.1; do
    groff_output=$(groff -ww -z -t -man "$page" 2>&1)
    check "groff -ww -z -t -man finds no fault in $(basename "$page")" test -z "$groff_output" || echo "$groff_output"
done

echo "packaging: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
