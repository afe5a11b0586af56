"""A small reader of what a SWF library defines and names: its header, its tags,
and in each DoABC tag the ActionScript byte code's constant pool, classes and
traits, after the AVM2 overview's layout. Enough to say which classes a library
defines, with their public members and types, and which names it only refers to."""
import struct
import zlib

DO_ABC = 82
# Namespace kinds; a public member's is the package namespace.
PACKAGE_NAMESPACE = 0x16
# Multiname kinds and what follows each.
QNAME_KINDS = (0x07, 0x0D)
RTQNAME_KINDS = (0x0F, 0x10)
RTQNAMEL_KINDS = (0x11, 0x12)
MULTINAME_KINDS = (0x09, 0x0E)
MULTINAMEL_KINDS = (0x1B, 0x1C)
TYPENAME_KIND = 0x1D
TRAIT_KINDS = {0: "var", 1: "method", 2: "getter", 3: "setter", 4: "class", 5: "function", 6: "const"}
CONSTANT_INT, CONSTANT_UINT, CONSTANT_DOUBLE, CONSTANT_UTF8 = 0x03, 0x04, 0x06, 0x01


class Malformed(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, count):
        if self.at + count > len(self.data):
            raise Malformed(f"{count} bytes wanted at {self.at} of {len(self.data)}")
        chunk = self.data[self.at:self.at + count]
        self.at += count
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u30(self):
        value = 0
        for shift in range(0, 35, 7):
            byte = self.u8()
            value |= (byte & 0x7F) << shift
            if byte < 0x80:
                return value & 0xFFFFFFFF
        raise Malformed("a variable-length integer longer than five bytes")

    def s32(self):
        value = self.u30()
        return value - (1 << 32) if value & 0x80000000 else value


def swf_tags(swf):
    """The SWF's version and its (code, body) tags."""
    signature, version, length = swf[:3], swf[3], struct.unpack("<I", swf[4:8])[0]
    if signature == b"CWS":
        body = zlib.decompress(swf[8:])
    elif signature == b"FWS":
        body = swf[8:]
    else:
        raise Malformed(f"not a SWF ({signature!r})")
    if len(body) + 8 != length:
        raise Malformed(f"the header says {length} bytes, the body holds {len(body) + 8}")
    rect_bits = body[0] >> 3
    at = (5 + 4 * rect_bits + 7) // 8 + 4  # frame size, frame rate and count
    tags = []
    while at + 2 <= len(body):
        code_and_length = struct.unpack("<H", body[at:at + 2])[0]
        at += 2
        code, size = code_and_length >> 6, code_and_length & 0x3F
        if size == 0x3F:
            size = struct.unpack("<I", body[at:at + 4])[0]
            at += 4
        tags.append((code, body[at:at + size]))
        at += size
        if code == 0:
            break
    return version, tags


class Abc:
    """One block of byte code: its pools, its classes with their traits."""

    def __init__(self, data):
        r = Reader(data)
        r.take(4)  # minor and major version
        self.ints = [0] + [r.s32() for _ in range(max(r.u30() - 1, 0))]
        self.uints = [0] + [r.u30() for _ in range(max(r.u30() - 1, 0))]
        self.doubles = [0.0] + [struct.unpack("<d", r.take(8))[0] for _ in range(max(r.u30() - 1, 0))]
        self.strings = [None]
        for _ in range(max(r.u30() - 1, 0)):
            self.strings.append(r.take(r.u30()).decode("utf-8"))
        self.namespaces = [(None, None)]
        for _ in range(max(r.u30() - 1, 0)):
            kind = r.u8()
            self.namespaces.append((kind, self.strings[r.u30()]))
        self.ns_sets = [[]] + [[r.u30() for _ in range(r.u30())] for _ in range(max(r.u30() - 1, 0))]
        self.multinames = [None]
        for _ in range(max(r.u30() - 1, 0)):
            self.multinames.append(self.read_multiname(r))
        self.methods = []
        for _ in range(r.u30()):
            parameter_count = r.u30()
            returns = r.u30()
            parameters = [r.u30() for _ in range(parameter_count)]
            r.u30()  # name
            flags = r.u8()
            if flags & 0x08:  # optional parameters
                for _ in range(r.u30()):
                    r.u30()
                    r.u8()
            if flags & 0x80:  # parameter names
                for _ in range(parameter_count):
                    r.u30()
            self.methods.append((parameters, returns, bool(flags & 0x04)))  # 0x04: takes ...rest
        for _ in range(r.u30()):  # metadata
            r.u30()
            for _ in range(r.u30()):
                r.u30()
                r.u30()
        class_count = r.u30()
        instances = []
        for _ in range(class_count):
            name, base = r.u30(), r.u30()
            flags = r.u8()
            if flags & 0x08:
                r.u30()  # protected namespace
            for _ in range(r.u30()):
                r.u30()  # interfaces
            r.u30()  # instance initializer
            instances.append((name, base, self.read_traits(r)))
        self.classes = {}
        for name, base, instance_traits in instances:
            r.u30()  # class initializer
            self.classes[self.name(name)] = {"base": self.name(base), "instance": instance_traits,
                                             "static": self.read_traits(r)}

    def read_multiname(self, r):
        kind = r.u8()
        if kind in QNAME_KINDS:
            return ("qname", r.u30(), r.u30())
        if kind in RTQNAME_KINDS:
            return ("rtqname", None, r.u30())
        if kind in RTQNAMEL_KINDS:
            return ("rtqnamel", None, 0)
        if kind in MULTINAME_KINDS:
            name, ns_set = r.u30(), r.u30()
            return ("multiname", ns_set, name)
        if kind in MULTINAMEL_KINDS:
            return ("multinamel", r.u30(), 0)
        if kind == TYPENAME_KIND:
            base = r.u30()
            return ("typename", base, [r.u30() for _ in range(r.u30())])
        raise Malformed(f"multiname kind 0x{kind:02x}")

    def read_traits(self, r):
        traits = []
        for _ in range(r.u30()):
            name = r.u30()
            kind_byte = r.u8()
            kind = TRAIT_KINDS.get(kind_byte & 0x0F)
            if kind is None:
                raise Malformed(f"trait kind {kind_byte & 0x0F}")
            trait = {"name": name, "kind": kind}
            r.u30()  # slot or dispatch id
            if kind in ("var", "const"):
                trait["type"] = r.u30()
                value_index = r.u30()
                if value_index:
                    trait["value"] = self.constant(r.u8(), value_index)
            else:
                trait["method"] = r.u30()  # the method, class or function index
            if kind_byte & 0x40:  # metadata
                for _ in range(r.u30()):
                    r.u30()
            traits.append(trait)
        return traits

    def constant(self, kind, index):
        pools = {CONSTANT_INT: self.ints, CONSTANT_UINT: self.uints, CONSTANT_DOUBLE: self.doubles,
                 CONSTANT_UTF8: self.strings}
        return pools[kind][index] if kind in pools else (kind, index)

    def qualified(self, index):
        """A multiname as (namespace kind, namespace name, name); "*" for any type."""
        if index == 0:
            return (None, None, "*")
        entry = self.multinames[index]
        if entry[0] == "qname":
            kind, namespace = self.namespaces[entry[1]]
            return (kind, namespace, self.strings[entry[2]])
        return (None, None, self.strings[entry[2]] if isinstance(entry[2], int) else None)

    def name(self, index):
        kind, namespace, name = self.qualified(index)
        return f"{namespace}::{name}" if namespace else name

    def referenced(self):
        """Every qualified name the block holds, as namespace::name."""
        return {self.name(i) for i, entry in enumerate(self.multinames) if entry and entry[0] == "qname"}

    def public_members(self, class_name):
        """A class's public members: {(static?, name): description with types}."""
        members = {}
        found = self.classes[class_name]
        for static, traits in ((True, found["static"]), (False, found["instance"])):
            for trait in traits:
                kind, namespace, name = self.qualified(trait["name"])
                if kind != PACKAGE_NAMESPACE or namespace != "":
                    continue
                if trait["kind"] in ("var", "const"):
                    described = (trait["kind"], self.name(trait["type"]), trait.get("value"))
                elif trait["kind"] in ("method", "getter", "setter"):
                    parameters, returns, rest = self.methods[trait["method"]]
                    described = (trait["kind"], tuple(self.name(p) for p in parameters), self.name(returns))
                else:
                    described = (trait["kind"],)
                members[(static, name)] = described
        return members


def read_library(swf):
    """The SWF version, and the byte code blocks of its DoABC tags."""
    version, tags = swf_tags(swf)
    blocks = []
    for code, body in tags:
        if code == DO_ABC:
            name_end = body.index(b"\0", 4)
            blocks.append(Abc(body[name_end + 1:]))
    return version, blocks
