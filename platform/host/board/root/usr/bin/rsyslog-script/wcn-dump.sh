#!/bin/bash
# wcn-dump.sh DUMPFILE: dumps the memory of the WCN (Wi-Fi/Bluetooth) chip
# into DUMPFILE. korvane-service runs it with a path in the log directory.
# The host board has no WCN chip: the dump says so, which is enough to show
# where a dump lands.

set -u
if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: wcn-dump.sh DUMPFILE" >&2
    exit 2
fi
mkdir -p -- "$(dirname -- "$1")" || exit 1
{
    echo "WCN dump $(date '+%Y-%m-%d %H:%M:%S')"
    echo "host board: no WCN chip, nothing dumped"
} > "$1"
