# The tally of the packaging checks, sourced by them: `check DESCRIPTION
# COMMAND...` runs COMMAND and counts it as passed or failed, in a
# temporary folder $tmp that is removed at the end.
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
