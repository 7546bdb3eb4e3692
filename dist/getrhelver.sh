#!/bin/sh
# getrhelver.sh -versionid
# Exits with the major version of the installed distribution (7 for a Red Hat
# family 7 system, 12 for SUSE 12 ...), or 0 when it cannot be told. Prints
# the version as well, for people; callers discard the output.
[ "$1" = "-versionid" ] || { echo "usage: $0 -versionid" >&2; exit 0; }

major=""
# The release files of the distribution, most specific first.
if [ -r /etc/SuSE-release ]; then
    major=$(sed -n 's/^[[:space:]]*VERSION[[:space:]]*=[[:space:]]*\([0-9][0-9]*\).*/\1/p' /etc/SuSE-release | head -n 1)
fi
if [ -z "$major" ]; then
    for f in /etc/redhat-release /etc/centos-release /etc/system-release; do
        [ -r "$f" ] || continue
        major=$(sed -n 's/.*[Rr]elease[[:space:]]\{1,\}\([0-9][0-9]*\).*/\1/p' "$f" | head -n 1)
        [ -n "$major" ] && break
    done
fi
if [ -z "$major" ] && [ -r /etc/os-release ]; then
    major=$(sed -n 's/^VERSION_ID="\{0,1\}\([0-9][0-9]*\).*/\1/p' /etc/os-release | head -n 1)
fi
if [ -z "$major" ] && [ -r /etc/lsb-release ]; then
    major=$(sed -n 's/^DISTRIB_RELEASE=\([0-9][0-9]*\).*/\1/p' /etc/lsb-release | head -n 1)
fi
case "$major" in
    ''|*[!0-9]*) major=0 ;;
esac
[ "$major" -gt 255 ] && major=0
echo "$major"
exit "$major"
