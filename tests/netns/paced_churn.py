"""Interface churn whose pace follows what it does to the kernel's dumps, run inside
a network namespace beside the report program:

    paced_churn.py [LEAST_PAUSE_MS]   (inside the namespace; stops when its standard
                                       input closes)

The namespace holds the veth pair c0 and c1, made before it was filled, so that c0
has the lowest index after lo and c1 a far higher one than any other link: a link
dump reaches c0 at its start and c1 at its end. The churn deletes that pair and
makes it again at the same two indices, gives c0 an address, and adds and removes
an address of lo. A pair comes and goes whole, so a link dump that is one picture
holds both ends or neither; one that shows a single end was read across a change,
which the kernel marks as interrupted. The addresses of lo cost the kernel
microseconds where a pair costs milliseconds: they interrupt the address dumps
cheaply, so that a machine whose kernel makes pairs slowly still gets most of its
readings interrupted.

Beside the churn a probe reads the link dump and the IPv6 address dump, as the
report program does, over and over, and notes each reading that the kernel marked
interrupted (NLM_F_DUMP_INTR), and each whose link dump showed one end of the pair
without the other (split): what a program that took an interrupted dump as whole
would have reported. One ip process, fed through a pipe, makes the changes one at
a time, a pause apart. The pause starts at the probe's reading time at rest; after
each reading it is lengthened a little when the reading was interrupted and
shortened when it was not, by steps that balance where a share TARGET of the
readings is interrupted. So the churn is as fast as it needs to be and no faster:
where the kernel is too slow to interrupt that share, the pause shrinks to nothing.
LEAST_PAUSE_MS, 0 unless given, holds the pause at or above it, to try the test
with a slower churn.

It prints "ready" once the churn runs, then after each reading one JSON line: the
probe's readings so far, how many were interrupted and how many split, the changes
made, the reading time at rest and the pause now, in milliseconds."""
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
RTM_NEWLINK, RTM_GETLINK, RTM_GETADDR = 16, 18, 22
IFLA_IFNAME, IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS = 3, 29, 1 << 3
HEADER = struct.Struct("=IHHII")
LINK = struct.Struct("=BxHiII")
ATTRIBUTE = struct.Struct("=HH")
TARGET = 0.8
# The pause's steps: longer by STEP after an interrupted reading, shorter by
# STEP ** (TARGET / (1 - TARGET)) after a whole one, which balance at TARGET.
STEP = 1.05
PAIR = ("c0", "c1")


def pair_indices():
    """The indices the test gave the pair's two ends."""
    listed = json.loads(subprocess.run(["ip", "-j", "link", "show"], capture_output=True, check=True).stdout)
    index = {link["ifname"]: link["ifindex"] for link in listed}
    if not all(end in index for end in PAIR):
        raise SystemExit(f"the namespace has no pair {' and '.join(PAIR)}")
    return index[PAIR[0]], index[PAIR[1]]


def changes(first, second):
    """The churn's changes, in turn. One ip process makes them: each change of a
    pair holds the kernel's lock on the network's configuration for milliseconds,
    so more processes would mostly make the readings wait on that lock rather than
    interrupt more of them."""
    made = (f"link add {PAIR[0]} index {first} type veth peer name {PAIR[1]} index {second}",
            f"addr add 2001:db8:ff::1/64 dev {PAIR[0]} nodad")
    gone = (f"link del {PAIR[0]}",)
    lo = ("addr add 2001:db8:fe::1/128 dev lo", "addr del 2001:db8:fe::1/128 dev lo")
    return list(gone + lo + made + lo)


def read_dump(kind, family, sequence):
    """Reads one dump to its end on a socket of its own: whether the kernel marked it
    interrupted, and the names of the links it listed (a link dump's)."""
    with socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, socket.NETLINK_ROUTE) as sock:
        body = LINK.pack(family, 0, 0, 0, 0)
        if kind == RTM_GETLINK:
            # The links without their counters, as the report program asks for them.
            body += struct.pack("=HHI", 8, IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS)
        sock.send(HEADER.pack(HEADER.size + len(body), kind, NLM_F_REQUEST | NLM_F_DUMP, sequence, 0) + body)
        marked = False
        names = set()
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
                        return marked, names
                    if kind_seen == RTM_NEWLINK:
                        names.add(link_name(data[offset + HEADER.size:offset + length]))
                offset += (length + 3) & ~3


def link_name(message):
    at = LINK.size
    while at + ATTRIBUTE.size <= len(message):
        length, kind = ATTRIBUTE.unpack_from(message, at)
        if length < ATTRIBUTE.size:
            break
        if kind == IFLA_IFNAME:
            return message[at + ATTRIBUTE.size:at + length].rstrip(b"\0").decode(errors="replace")
        at += (length + 3) & ~3
    return None


def reading(sequence):
    """One reading of both dumps: (interrupted, split, seconds)."""
    started = time.monotonic()
    links_marked, names = read_dump(RTM_GETLINK, socket.AF_UNSPEC, 2 * sequence + 1)
    addresses_marked, _ = read_dump(RTM_GETADDR, socket.AF_INET6, 2 * sequence + 2)
    split = (PAIR[0] in names) != (PAIR[1] in names)
    return links_marked or addresses_marked, split, time.monotonic() - started


def main():
    least_pause = float(sys.argv[1]) / 1000 if len(sys.argv) > 1 else 0.0
    cycle = changes(*pair_indices())
    at_rest = statistics.median(reading(n)[2] for n in range(5))
    pause = [max(at_rest, least_pause)]
    stop = threading.Event()
    made = [0]
    churn = subprocess.Popen(["ip", "-force", "-batch", "-"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, text=True)

    def change():
        while not stop.is_set():
            churn.stdin.write(cycle[made[0] % len(cycle)] + "\n")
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
    readings = marked = split = 0
    try:
        while not stop.is_set():
            readings += 1
            hit, torn, _ = reading(readings + 5)
            marked += hit
            split += torn
            pause[0] = max(pause[0] * (STEP if hit else STEP ** (-TARGET / (1 - TARGET))), least_pause)
            print(json.dumps({"readings": readings, "interrupted": marked, "split": split, "changes": made[0],
                              "at_rest_ms": round(at_rest * 1000, 2), "pause_ms": round(pause[0] * 1000, 2)}),
                  flush=True)
    except BrokenPipeError:
        pass
    finally:
        stop.set()
        changer.join()
        churn.stdin.close()
        churn.wait()


if __name__ == "__main__":
    main()
