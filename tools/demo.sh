#!/bin/bash
# Demonstration on a fresh machine: installs what is missing, builds, and runs
# the agent's programs inside simulated managed hosts. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
bash tools/build.sh >/dev/null
exec /usr/bin/python3 tools/demo.py "$@"
