#!/bin/sh
# Stand-in of the agent's uninstaller for the tests: "-s" is the only
# argument it accepts; it notes its call and removes nothing the boot hook
# needs. VEXUNINST_EXIT (in the file beside it) makes it fail.
[ "$#" -eq 1 ] && [ "$1" = "-s" ] || exit 2
here=$(dirname "$0")
echo "vexuninst.sh $*" >> /var/log/vexuninst.calls
if [ -f "$here/vexuninst.exit" ]; then exit "$(cat "$here/vexuninst.exit")"; fi
exit 0
