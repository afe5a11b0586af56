"""Interface churn whose pace follows what it does to the kernel's dumps, run inside
a network namespace beside the report program:

    paced_churn.py          (inside the namespace; stops when its standard input closes)

It reads the link dump and the IPv6 address dump, as the report program does,
over and over (the probe), and notes each reading that the kernel marked
interrupted by a change (NLM_F_DUMP_INTR). Beside it an ip process, fed through a
pipe, adds and removes a veth pair with an address, one change at a time, a pause
apart. The pause starts at the probe's reading time at rest; after each
reading it is lengthened a little when the reading was interrupted and shortened
when it was not, by steps whose sizes balance where a share TARGET of the readings
is interrupted. So most readings are interrupted on a fast machine, a slow one and
a busy one alike, where a churn of a fixed pace would interrupt every reading on a
slow machine and few on a fast one.

It prints "ready" once the churn runs, and at the end one JSON line: the probe's
readings and how many were interrupted, the changes made, the reading time at
rest and the pause at the end, in milliseconds."""
import json
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

NLMSG_ERROR, NLMSG_DONE = 2, 3
NLM_F_REQUEST, NLM_F_DUMP, NLM_F_DUMP_INTR = 0x1, 0x300, 0x10
RTM_GETLINK, RTM_GETADDR = 18, 22
IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS = 29, 1 << 3
HEADER = struct.Struct("=IHHII")
TARGET = 0.8
# The pause's steps: longer by STEP after an interrupted reading, shorter by
# STEP ** (TARGET / (1 - TARGET)) after a whole one, which balance at TARGET.
STEP = 1.05
# The changes, in turn: a veth pair comes, its end goes up and gets an address,
# and it goes. One ip process makes them: each holds the kernel's lock on the
# network's configuration for milliseconds, so more processes would mostly make
# the readings wait on that lock rather than interrupt more of them.
CHANGES = ["link add c0 type veth peer name c1", "link set c0 up", "addr add 2001:db8:ff::1/64 dev c0 nodad",
           "link del c0"]


def interrupted(kind, family, sequence):
    """Reads one dump to its end on a socket of its own; true when the kernel marked
    it interrupted."""
    with socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, socket.NETLINK_ROUTE) as sock:
        body = struct.pack("=BxHiII", family, 0, 0, 0, 0)
        if kind == RTM_GETLINK:
            # The links without their counters, as the report program asks for them.
            body += struct.pack("=HHI", 8, IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS)
        sock.send(HEADER.pack(HEADER.size + len(body), kind, NLM_F_REQUEST | NLM_F_DUMP, sequence, 0) + body)
        marked = False
        while True:
            data = sock.recv(1 << 16)
            offset = 0
            while offset + HEADER.size <= len(data):
                length, kind_seen, flags, seq, _ = HEADER.unpack_from(data, offset)
                if length < HEADER.size:
                    raise SystemExit("malformed netlink message")
                if seq == sequence:
                    marked |= bool(flags & NLM_F_DUMP_INTR)
                    if kind_seen == NLMSG_ERROR:
                        raise SystemExit("the kernel refused the dump")
                    if kind_seen == NLMSG_DONE:
                        return marked
                offset += (length + 3) & ~3


def reading(sequence):
    """One reading of both dumps: (interrupted, seconds)."""
    started = time.monotonic()
    links = interrupted(RTM_GETLINK, socket.AF_UNSPEC, 2 * sequence + 1)
    addresses = interrupted(RTM_GETADDR, socket.AF_INET6, 2 * sequence + 2)
    return links or addresses, time.monotonic() - started


def main():
    at_rest = statistics.median(reading(n)[1] for n in range(5))
    pause = [at_rest]
    stop = threading.Event()
    made = [0]
    churn = subprocess.Popen(["ip", "-force", "-batch", "-"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, text=True)

    def change():
        while not stop.is_set():
            churn.stdin.write(CHANGES[made[0] % len(CHANGES)] + "\n")
            churn.stdin.flush()
            made[0] += 1
            stop.wait(pause[0])

    def watch_input():
        sys.stdin.read()
        stop.set()

    threading.Thread(target=watch_input, daemon=True).start()
    changer = threading.Thread(target=change)
    changer.start()
    print("ready", flush=True)
    readings = marked = 0
    try:
        while not stop.is_set():
            readings += 1
            hit = reading(readings + 5)[0]
            marked += hit
            pause[0] *= STEP if hit else STEP ** (-TARGET / (1 - TARGET))
    finally:
        stop.set()
        changer.join()
        churn.stdin.close()
        churn.wait()
    print(json.dumps({"readings": readings, "interrupted": marked, "changes": made[0],
                      "at_rest_ms": round(at_rest * 1000, 2), "pause_ms": round(pause[0] * 1000, 2)}), flush=True)


if __name__ == "__main__":
    main()
