#!/bin/bash
# logrotate.sh: rsyslogd runs this when an AP log file reaches the size of
# its channel. Rotates the logs by the board's two logrotate files, keeping
# logrotate's state under the board's root.

set -u
root=${KORVANE_ROOT:-$(cd "$(dirname "$(readlink -f "$0")")/../../.." && pwd)}
root=${root%/}
PATH=$PATH:/usr/sbin:/sbin
state=$root/var/lib/logrotate/status
mkdir -p "$(dirname "$state")" || exit 1
files=()
for f in "$root/mnt/data/logrotate.d/syslog.logrotate" "$root/mnt/data/logrotate.d/syslogdir.logrotate" \
         "$root/etc/logrotate.d/korvane-audit"; do
    [ -e "$f" ] && files+=("$f")
done
[ ${#files[@]} -gt 0 ] || exit 0
exec logrotate -s "$state" "${files[@]}"
