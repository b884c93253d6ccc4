#!/usr/bin/env bash
# Checks the freedesktop files of data/: the MIME package is valid against
# shared-mime-info's own document type, the database update-mime-database
# makes of it tells @-code text by its first code (as gio and xdg-mime read
# it), and the thumbnailer's command line, run as a file manager runs it,
# writes a square PNG no larger than the size asked for.
#   tests/packaging/check_mime.sh CONVERTER FONT PYTHON
# FONT is the VGA font, given to the thumbnailer's command (the console
# fonts it looks for by itself may be missing here); PYTHON has Pillow. Needs xmllint, update-mime-database, gio and xdg-mime
# with mimetype (scripts/dev deps installs them).
set -uo pipefail

if [ $# -ne 3 ] || [ ! -x "$1" ] || [ ! -f "$2" ]; then
    echo "usage: $0 CONVERTER FONT PYTHON" >&2
    exit 2
fi
converter=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
font=$2
python=$3
data=$(cd "$(dirname "$0")/../../data" && pwd)
system_package=/usr/share/mime/packages/freedesktop.org.xml
for tool in xmllint update-mime-database gio xdg-mime mimetype "$python"; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed" >&2; exit 1; }
done
[ -f "$system_package" ] || { echo "FAILED: $system_package is missing" >&2; exit 1; }

source "$(dirname "$0")/checks.sh"

# shared-mime-info's document type is the internal subset of its own package.
sed -n '/^<!DOCTYPE mime-info \[/,/^\]>/p' "$system_package" | sed '1d;$d' >"$tmp/mime-info.dtd"
check "the document type is taken from $system_package" test -s "$tmp/mime-info.dtd"
check "varnook.xml is valid against it" xmllint --noout --dtdvalid "$tmp/mime-info.dtd" "$data/varnook.xml"

# A database of varnook.xml alone, in front of the system's.
mkdir -p "$tmp/share/mime/packages" "$tmp/files"
cp "$data/varnook.xml" "$tmp/share/mime/packages/"
check "update-mime-database reads it" env XDG_DATA_HOME="$tmp/share" update-mime-database "$tmp/share/mime"
check "the database defines text/x-varnook, below text/plain" \
    grep -qx 'text/x-varnook text/plain' "$tmp/share/mime/subclasses"

# NAME CONTENT TYPE: the type a file of that name and content has. A name
# whose extension has a glob (.txt: text/plain) is of that type whatever it
# holds; the magic tells the others.
cases=(
    "colour|@1E@hello\r\n|text/x-varnook"
    "clear|@0LS@hello\r\n|text/x-varnook"
    "clear-lower|@7ls@|text/x-varnook"
    "colour-dropped|@1Ex@|text/x-varnook"
    "late-code|hello @1E@\r\n|text/plain"
    "one-at|@ hello\r\n|text/plain"
    "short|@1E|text/plain"
    "art.ans|@1E@hello\r\n|text/x-varnook"
    "named.txt|@1E@hello\r\n|text/plain"
)
for case in "${cases[@]}"; do
    IFS='|' read -r name content expected <<<"$case"
    printf "$content" >"$tmp/files/$name"
    check "gio: $name is $expected" \
        test "$(XDG_DATA_HOME="$tmp/share" gio info -a standard::content-type "$tmp/files/$name" |
                sed -n 's/^ *standard::content-type: //p')" = "$expected"
    check "xdg-mime: $name is $expected" \
        test "$(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION XDG_DATA_HOME="$tmp/share" \
                xdg-mime query filetype "$tmp/files/$name")" = "$expected"
done

# The thumbnailer: its keys, and its command line with %s, %o and %i as a
# file manager fills them in (and the font), on a file whose name begins
# with '-'.
entry=$data/varnook.thumbnailer
check "varnook.thumbnailer is one [Thumbnailer Entry] group" \
    test "$(grep -c '^\[' "$entry")" = 1 -a "$(head -n 1 "$entry")" = "[Thumbnailer Entry]"
key() { sed -n "s/^$1=//p" "$entry"; }
check "its TryExec is varnook-convert" test "$(key TryExec)" = varnook-convert
check "its MimeType is text/x-varnook" test "$(key MimeType)" = "text/x-varnook;"
printf '@1E@thumbnail of @4F@a file\r\n' >"$tmp/files/-x art.ans"
read -r -a command <<<"$(key Exec)"
check "its Exec runs varnook-convert" test "${command[0]}" = varnook-convert
command=("$converter" --font "$font" "${command[@]:1}")
for i in "${!command[@]}"; do
    case ${command[$i]} in
        %s) command[i]=48 ;;
        %o) command[i]=$tmp/thumbnail.png ;;
        %i) command[i]="$tmp/files/-x art.ans" ;;
    esac
done
"${command[@]}" >"$tmp/thumbnail.out" 2>&1
check "its Exec line exits 0" test $? -eq 0 || cat "$tmp/thumbnail.out"
check "its Exec line writes a square PNG of at most 48 x 48" "$python" - "$tmp/thumbnail.png" <<'EOF'
import sys
from PIL import Image
with Image.open(sys.argv[1]) as image:
    image.load()
    print(f"thumbnail: {image.format} {image.size}")
    sys.exit(0 if image.format == "PNG" and image.width == image.height and 0 < image.width <= 48 else 1)
EOF

echo "mime: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
