#!/usr/bin/env bash
# Loads each of varnook-convert's completions in its own shell and asks it
# to complete: `varnook-convert -t ` gives the formats of `--help`, an
# option's start its options, a list after a comma the rest of the formats,
# and `--bg ` its choices. A shell that is not installed is skipped (exit
# 77) with the reason; scripts/dev deps installs bash, zsh and fish.
#   tests/packaging/check_completions.sh CONVERTER COMPLETIONS_DIR
set -uo pipefail
converter=$1 dir=$2
source "$(dirname "$0")/checks.sh"

# The formats -t takes, as --help lists them (the lines under -t).
formats=$("$converter" --help | awk '/^  -t, --to/ { on = 1; next }
    on && /^                         [a-z0-9-]+ / { print $1; next } on && /^  -/ { exit }' | sort)
check "--help lists formats under -t" test -n "$formats"
same_words() { diff <(tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -u) <(tr ' ' '\n' <<<"$2" | sed '/^$/d' | sort -u); }

missing=()
for shell in bash zsh fish; do command -v "$shell" >/dev/null || missing+=("$shell"); done

# bash: the completion function called as bash calls it.
bash_complete() {  # bash_complete WORDS... (the last one the word being completed)
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
             _varnook_convert; printf "%s\n" "${COMPREPLY[@]}"' - "$dir/varnook-convert.bash" "$@"
}
check "bash: -t completes to the formats" same_words "$(bash_complete varnook-convert -t '')" "$formats"
check "bash: --to= completes to the formats" \
    same_words "$(bash_complete varnook-convert --to= | sed 's/^--to=//')" "$formats"
check "bash: a list after a comma completes to the formats after it" \
    same_words "$(bash_complete varnook-convert -t 'utf8,' | sed 's/^utf8,//')" "$formats"
check "bash: --bg completes to black and default" same_words "$(bash_complete varnook-convert --bg '')" "black default"
check "bash: --rep completes to --replay" test "$(bash_complete varnook-convert --rep)" = --replay

if command -v fish >/dev/null; then
    fish_complete() { fish --no-config -c "source '$dir/varnook-convert.fish'; complete -C '$1'" | cut -f1; }
    check "fish: -t completes to the formats" same_words "$(fish_complete 'varnook-convert -t ')" "$formats"
    check "fish: a list after a comma completes to the formats after it" \
        same_words "$(fish_complete 'varnook-convert -t utf8,' | sed 's/^utf8,//')" "$formats"
    check "fish: --bg completes to black and default" \
        same_words "$(fish_complete 'varnook-convert --bg ')" "black default"
    check "fish: --rep completes to --replay" test "$(fish_complete 'varnook-convert --rep')" = --replay
fi

# zsh: a real completion in an interactive zsh on a pseudo-terminal (zpty),
# with the completion system loaded from the completions folder alone.
if command -v zsh >/dev/null; then
    zsh_complete() {  # zsh_complete LINE: the words of what zsh shows for LINE and two tabs
        ZDOTDIR=$tmp zsh -f -c '
            zmodload zsh/zpty
            zpty z zsh -f -i
            zpty -w z "PS1=; fpath=($1 \$fpath); autoload -U compinit; compinit -u -D; print -- @st\"\"@rt@"
            zpty -r z line "*@st@rt@*"
            zpty -w -n z "$2"$'"'"'\t\t'"'"'
            # Keys are taken in turn: the mark comes once the tabs have listed.
            zpty -w z $'"'"'\C-u'"'"'"print -- @li\"\"@st@"
            zpty -r z all "*@li@st@*"
            print -r -- "$all"
            zpty -d z' - "$tmp/zsh-completions" "$1" |
            sed 's/\x1b\[[0-9;?]*[A-Za-z]/ /g' | tr -s ' \t\r\a' '\n\n\n\n'
    }
    mkdir -p "$tmp/zsh-completions"
    cp "$dir/varnook-convert.zsh" "$tmp/zsh-completions/_varnook-convert"
    check "zsh: -t completes to the formats" \
        same_words "$(zsh_complete 'varnook-convert -t ' | grep -xF "$formats")" "$formats"
    check "zsh: --bg completes to black and default" \
        same_words "$(zsh_complete 'varnook-convert --bg ' | grep -xE 'black|default')" "black default"
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "completions: $passed passed, $failed failed"
    echo "skipped: ${missing[*]} not installed (scripts/dev deps installs bash, zsh and fish)"
    [ "$failed" -eq 0 ] && exit 77
    exit 1
fi
echo "completions: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
