"""Network namespaces for the report program's tests: made, filled and removed by
the test itself. Where namespaces cannot be made the test is skipped, except under
CI=true, where that is a failure."""
import json
import os
import signal
import subprocess
import sys
import time

SKIP = 77


def sh(*args, check=True, input=None):
    return subprocess.run(args, check=check, capture_output=True, input=input)


def unavailable(reason):
    if os.environ.get("CI") == "true":
        print(f"FAIL: network namespaces are needed under CI: {reason}", file=sys.stderr)
        sys.exit(1)
    print(f"SKIP: {reason}", file=sys.stderr)
    sys.exit(SKIP)


class Namespace:
    def __init__(self, tag):
        self.name = f"lanroster-{tag}-{os.getpid()}"

    def __enter__(self):
        if os.geteuid() != 0:
            unavailable("not root")
        made = sh("ip", "netns", "add", self.name, check=False)
        if made.returncode != 0:
            unavailable(made.stderr.decode().strip())
        self.ip("link", "set", "lo", "up")
        return self

    def __exit__(self, *exc):
        # Whatever still runs inside would outlive the namespace's name.
        inside = sh("ip", "netns", "pids", self.name, check=False).stdout.split()
        for pid in inside:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except ProcessLookupError:
                pass
        sh("ip", "netns", "del", self.name, check=False)

    def ip(self, *args):
        return sh("ip", "-n", self.name, *args)

    def run(self, *command, **kw):
        return subprocess.run(("ip", "netns", "exec", self.name) + command, capture_output=True, **kw)

    def links_and_addresses(self):
        return json.loads(self.ip("-j", "addr", "show").stdout)

    def disable_ipv6(self, interface):
        path = f"/proc/sys/net/ipv6/conf/{interface}/disable_ipv6"
        read = self.run("cat", path)
        return read.stdout.decode().strip() if read.returncode == 0 else None


def expected_report(namespace):
    """What the report must say, from what ip reports for the same namespace."""
    adapters = []
    for link in sorted(namespace.links_and_addresses(), key=lambda entry: entry["ifindex"]):
        name = link["ifname"]
        inet6 = [a for a in link.get("addr_info", []) if a.get("family") == "inet6"]
        if not inet6 and namespace.disable_ipv6(name) != "0":
            continue
        adapter = {"adapter_name": name}
        hardware = link.get("address")
        if hardware and len(hardware.split(":")) <= 8:
            adapter["physical_address"] = hardware.upper().replace(":", "-")
        if inet6:
            adapter["address"] = [a["local"] + (f"%{name}" if a.get("scope") == "link" else "") for a in inet6]
        adapters.append(adapter)
    return adapters


def veth_pair(ns, names, hardware, prefix):
    """A veth pair whose ends have these names and hardware addresses and the global
    addresses PREFIX::1 and PREFIX::2, both up; returns what the report must say once
    their link-local addresses are there too (waited for up to 5 s)."""
    first, second = names
    ns.ip("link", "add", first, "address", hardware[0], "type", "veth",
          "peer", "name", second, "address", hardware[1])
    for number, end in enumerate(names, 1):
        ns.ip("addr", "add", f"{prefix}::{number}/64", "dev", end, "nodad")
    for end in names:
        ns.ip("link", "set", end, "up")
    for _ in range(50):
        expected = expected_report(ns)
        if all(any(a.startswith("fe80") for a in x.get("address", [])) for x in expected
               if x["adapter_name"] in names):
            break
        time.sleep(0.1)
    return expected


def populate(ns, pairs):
    """N veth pairs, each end up with two global IPv6 addresses and its link-local
    one; returns how many IPv6 addresses the namespace lists once they are all there."""
    lines = []
    for i in range(pairs):
        high, low = i >> 8, i & 0xFF
        lines += [f"link add va{i} type veth peer name vb{i}",
                  f"addr add 2001:db8:{high:x}:{low:x}::1/64 dev va{i} nodad",
                  f"addr add 2001:db8:{high:x}:{low:x}::2/64 dev va{i} nodad",
                  f"addr add 2001:db8:{high:x}:{low:x}::3/64 dev vb{i} nodad",
                  f"addr add 2001:db8:{high:x}:{low:x}::4/64 dev vb{i} nodad",
                  f"link set va{i} up", f"link set vb{i} up"]
    subprocess.run(["ip", "-n", ns.name, "-batch", "-"], input="\n".join(lines).encode(), check=True)
    expected = 6 * pairs + 1
    for _ in range(300):
        listed = ns.run("ip", "-6", "-o", "addr", "show").stdout.count(b"\n")
        if listed >= expected:
            return listed
        time.sleep(0.1)
    return listed
