#!/usr/bin/env python3
# bench/fleet-tools.py: the small programs bench/forward-fleet runs.
#
#   watch FILE OFFSET TAG EXPECTED QUIET
#       reads FILE from byte OFFSET on as it grows and counts the lines that
#       hold TAG, until EXPECTED of them are there or none came for QUIET
#       seconds; prints "COUNT LAST IDLE", LAST the time (seconds since the
#       epoch) the last of them was seen and IDLE the machine's idle CPU
#       seconds (idle and waiting, all cores) then. Only what was added since the last
#       look is read, so that the count costs next to nothing however large
#       the file grows.
#   blast HOSTNAME ADDRESS PORT TAG LINES READY GO
#       the cheapest sender over TCP: LINES lines in the boards' forwarding
#       format ("<14>TIME HOSTNAME fwfleet: TAG1" ...), built beforehand,
#       on one connection; creates the file READY once connected and starts
#       sending when the file GO exists.
#   pace SOCKET TAG RATE SECONDS
#       TAG1, TAG2, ... to a board's UNIX socket at RATE lines a second
#       (those due are sent together, at least a millisecond apart).
#   snap PID...
#       the CPU ticks of every thread of the processes: "TID TICKS COMM" a line.
#   cores BEFORE AFTER SECONDS
#       from two snaps: "TOTAL BUSIEST COMM", the cores used by all the
#       threads and by the busiest one over SECONDS, and that one's name.

import os
import socket
import sys
import time


def machine_idle():
    with open("/proc/stat") as f:
        fields = f.readline().split()
    return (int(fields[4]) + int(fields[5])) / os.sysconf("SC_CLK_TCK")


def watch(path, offset, tag, expected, quiet):
    tag = tag.encode()
    count = 0
    last = time.time()
    idle = machine_idle()
    rest = b""
    fd = None
    while True:
        if fd is None:
            try:
                fd = os.open(path, os.O_RDONLY)
                os.lseek(fd, offset, os.SEEK_SET)
            except OSError:
                fd = None
        got = False
        while fd is not None:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            data = rest + chunk
            cut = data.rfind(b"\n") + 1
            rest = data[cut:]
            seen = data[:cut].count(tag)
            if seen:
                count += seen
                got = True
        now = time.time()
        if got:
            last = now
            idle = machine_idle()
        if count >= expected or now - last > quiet:
            print(count, "%.6f" % last, "%.2f" % idle)
            return
        time.sleep(0.02)


def blast(hostname, address, port, tag, lines, ready, go):
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S.000000+00:00", time.gmtime())
    head = ("<14>%s %s fwfleet: %s" % (stamp, hostname, tag)).encode()
    data = b"".join(head + b"%d\n" % i for i in range(1, lines + 1))
    s = socket.create_connection((address, port))
    open(ready, "w").close()
    while not os.path.exists(go):
        time.sleep(0.001)
    s.sendall(data)
    s.shutdown(socket.SHUT_WR)
    # Until the collector closes too: nothing sent is dropped by a reset.
    while s.recv(4096):
        pass
    s.close()


def pace(path, tag, rate, seconds):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    s.connect(path)
    head = b"<14>fwfleet: " + tag.encode()
    n = int(rate * seconds)
    t0 = time.monotonic()
    i = 1
    while i <= n:
        due = min(n, int((time.monotonic() - t0) * rate) + 1)
        while i <= due:
            s.send(head + str(i).encode())
            i += 1
        time.sleep(max(0.001, t0 + i / rate - time.monotonic()))


def snap(pids):
    for pid in pids:
        try:
            tids = os.listdir("/proc/%s/task" % pid)
        except OSError:
            continue
        for tid in tids:
            try:
                with open("/proc/%s/task/%s/stat" % (pid, tid)) as f:
                    stat = f.read()
            except OSError:
                continue
            # The name is in parentheses and may hold blanks or parentheses.
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            print(tid, int(fields[11]) + int(fields[12]), name.replace(" ", "_") or "-")


def read_snap(path):
    ticks = {}
    with open(path) as f:
        for line in f:
            tid, t, name = line.split()
            ticks[tid] = (int(t), name)
    return ticks


def cores(before, after, seconds):
    hz = os.sysconf("SC_CLK_TCK")
    old = read_snap(before)
    total = 0
    busiest = (0, "-")
    for tid, (t, name) in read_snap(after).items():
        used = t - old.get(tid, (0, name))[0]
        total += used
        if used > busiest[0]:
            busiest = (used, name)
    seconds = max(float(seconds), 1e-6)
    print("%.2f %.2f %s" % (total / hz / seconds, busiest[0] / hz / seconds, busiest[1]))


def main(argv):
    cmd, args = argv[1], argv[2:]
    if cmd == "watch":
        watch(args[0], int(args[1]), args[2], int(args[3]), float(args[4]))
    elif cmd == "blast":
        blast(args[0], args[1], int(args[2]), args[3], int(args[4]), args[5], args[6])
    elif cmd == "pace":
        pace(args[0], args[1], float(args[2]), float(args[3]))
    elif cmd == "snap":
        snap(args)
    elif cmd == "cores":
        cores(args[0], args[1], args[2])
    else:
        sys.exit("fleet-tools: no command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
