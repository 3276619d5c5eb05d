#!/bin/bash
# gcry-log.sh: encrypted logging of the host board. rsyslogd starts it while
# the encrypted-logging rule file is in place and hands it every message, one
# line each on standard input. Each line is encrypted (AES-128-CBC, the
# passphrase the 16 characters of the key file) and appended to
# ROOT/mnt/data/log/syslog.gcry as one base64 line. A line is read back with
#   printf '%s\n' "$line" | openssl enc -d -aes-128-cbc -pbkdf2 -a -A -pass file:ROOT/mnt/userdata/data/keyfile
# The key never appears on a command line: openssl reads it from the file.
# Lines that come while there is no key file are dropped, not kept in clear.

set -u
root=${KORVANE_ROOT:-$(cd "$(dirname "$(readlink -f "$0")")/../../.." && pwd)}
root=${root%/}
keyfile=$root/mnt/userdata/data/keyfile
out=$root/mnt/data/log/syslog.gcry

while IFS= read -r line; do
    [ -r "$keyfile" ] || continue
    printf '%s\n' "$line" |
        openssl enc -e -aes-128-cbc -pbkdf2 -a -A -pass "file:$keyfile" >> "$out" 2>/dev/null &&
        echo >> "$out"
done
