"""Reads the kernel's link dump and IPv6 address dump, as the report program does,
COUNT times over, and prints how many of those reads the kernel marked interrupted
by a change (NLM_F_DUMP_INTR): the proof that interface churn really disturbs the
dumps while the report program runs beside it.

usage: interrupted_dumps.py COUNT   (run inside the namespace)"""
import socket
import struct
import sys

NLMSG_ERROR, NLMSG_DONE = 2, 3
NLM_F_REQUEST, NLM_F_DUMP, NLM_F_DUMP_INTR = 0x1, 0x300, 0x10
RTM_GETLINK, RTM_GETADDR = 18, 22
HEADER = struct.Struct("=IHHII")


def interrupted(sock, kind, family, sequence):
    """Reads one dump to its end; true when any message carried the flag."""
    body = struct.pack("=BxHiII", family, 0, 0, 0, 0)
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


count = int(sys.argv[1])
sock = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, socket.NETLINK_ROUTE)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
hits = 0
for i in range(count):
    links = interrupted(sock, RTM_GETLINK, socket.AF_UNSPEC, 2 * i + 1)
    addresses = interrupted(sock, RTM_GETADDR, socket.AF_INET6, 2 * i + 2)
    hits += links or addresses
print(hits)
