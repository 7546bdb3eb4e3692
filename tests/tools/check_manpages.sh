#!/bin/bash
# check_manpages.sh DIR PAGE...: every generated manual page must format
# without a warning under groff -ww and man --warnings, name its program in
# its title and carry the version.
set -uo pipefail
dir=$1; shift
status=0
for page in "$@"; do
    f="$dir/$page"
    name=${page%.*}
    if [ ! -s "$f" ] || [ ! -s "$f.gz" ]; then echo "FAIL $page: not generated"; status=1; continue; fi
    out=$(groff -ww -man -Tutf8 -z "$f" 2>&1)
    if [ -n "$out" ]; then echo "FAIL $page: groff -ww"; echo "$out"; status=1; fi
    out=$(MANWIDTH=80 man --warnings -l "$f.gz" 2>&1 >/dev/null)
    if [ -n "$out" ]; then echo "FAIL $page: man --warnings"; echo "$out"; status=1; fi
    text=$(MANWIDTH=80 man -l "$f.gz" 2>/dev/null | col -b)
    for want in "${name^^}" "NAME" "SYNOPSIS" "DESCRIPTION" "EXIT STATUS" "qpx-agent [0-9]"; do
        grep -q -- "$want" <<<"$text" || { echo "FAIL $page: no \"$want\""; status=1; }
    done
    grep -qF "$name \\- " <<<"$(sed -n '/^\.SH NAME/{n;p}' "$f")" || { echo "FAIL $page: NAME line"; status=1; }
done
[ $status -eq 0 ] && echo "$# passed, 0 failed"
exit $status
