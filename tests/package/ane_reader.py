"""A reader of a native extension package's bytes, written apart from the writer:
it walks the local headers from offset 0 and the central directory, and names every
way in which the archive departs from the form the runtime's packager gives it."""
import struct
import zlib

MIMETYPE = b"application/vnd.adobe.air-native-extension-package+zip"
FIRST_ENTRIES = ["mimetype", "META-INF/ANE/extension.xml", "catalog.xml", "library.swf"]


def read_package(data):
    """The entries as {name: bytes} in archive order, and the list of departures."""
    faults = []
    local = []
    offset = 0
    while data[offset:offset + 4] == b"PK\x03\x04":
        (version, flags, method, time, date, crc, packed_size, size, name_length,
         extra_length) = struct.unpack_from("<HHHHHIIIHH", data, offset + 4)
        name = data[offset + 30:offset + 30 + name_length].decode("utf-8", "replace")
        extra = data[offset + 30 + name_length:offset + 30 + name_length + extra_length]
        start = offset + 30 + name_length + extra_length
        # The packager's names are ASCII, with flags 0; a name beyond ASCII must say
        # it is UTF-8 (bit 11), or readers take it for CP437.
        wanted_flags = 0 if name.isascii() else 0x800
        packed = data[start:start + packed_size]
        local.append({"name": name, "offset": offset, "start": start, "method": method, "time": (time, date),
                      "crc": crc, "sizes": (packed_size, size), "extra": extra})
        if version != 20 or flags != wanted_flags:
            faults.append(f"{name}: local header version {version}, flags {flags:#x} (want 20 and {wanted_flags:#x})")
        try:
            content = packed if method == 0 else zlib.decompress(packed, -15) if method == 8 else None
        except zlib.error as error:
            content = None
            faults.append(f"{name}: its deflated data does not inflate ({error})")
        if content is None or len(content) != size or zlib.crc32(content) != crc:
            faults.append(f"{name}: method {method}, its data does not give the size and CRC its header names")
            content = content or b""
        local[-1]["content"] = content
        offset = start + packed_size

    central_start = offset
    central = []
    while data[offset:offset + 4] == b"PK\x01\x02":
        fields = struct.unpack_from("<HHHHHHIIIHHHHHII", data, offset + 4)
        (made_by, version, flags, method, time, date, crc, packed_size, size, name_length, extra_length,
         comment_length, disk, internal, external, local_offset) = fields
        name = data[offset + 46:offset + 46 + name_length].decode("utf-8", "replace")
        extra = data[offset + 46 + name_length:offset + 46 + name_length + extra_length]
        central.append({"name": name, "made_by": made_by, "version": version, "flags": flags, "method": method,
                        "time": (time, date), "crc": crc, "sizes": (packed_size, size), "extra": extra,
                        "comment": comment_length, "disk": disk, "internal": internal, "external": external,
                        "offset": local_offset})
        offset += 46 + name_length + extra_length + comment_length
    central_size = offset - central_start

    if data[offset:offset + 4] != b"PK\x05\x06":
        faults.append(f"no end of central directory right after the central directory (at {offset})")
    else:
        disk, central_disk, on_disk, total, size, start, comment = struct.unpack_from("<HHHHIIH", data, offset + 4)
        if (disk, central_disk, on_disk, total, size, start, comment) != \
                (0, 0, len(central), len(central), central_size, central_start, 0):
            faults.append(f"end of central directory: {(disk, central_disk, on_disk, total, size, start, comment)}")
        if offset + 22 != len(data):
            faults.append(f"{len(data) - offset - 22} bytes after the end of central directory")
    if b"PK\x06\x06" in data[central_start:] or b"PK\x06\x07" in data[central_start:]:
        faults.append("a zip64 record")

    names = [entry["name"] for entry in local]
    if [entry["name"] for entry in central] != names:
        faults.append("the central directory does not list the entries in the archive's order")
    for entry, listed in zip(local, central):
        if listed["offset"] != entry["offset"]:
            faults.append(f"{entry['name']}: the central directory points at {listed['offset']}, "
                          f"the entry is at {entry['offset']}")
        if (listed["method"], listed["time"], listed["crc"], listed["sizes"]) != \
                (entry["method"], entry["time"], entry["crc"], entry["sizes"]):
            faults.append(f"{entry['name']}: the central directory's method, time, CRC or sizes differ")
        wanted_flags = 0 if entry["name"].isascii() else 0x800
        if (listed["made_by"], listed["version"], listed["flags"], listed["comment"], listed["disk"],
                listed["internal"], listed["external"]) != (0x0317, 20, wanted_flags, 0, 0, 1, 0x81A40000):
            faults.append(f"{entry['name']}: central header made by {listed['made_by']:#06x}, version "
                          f"{listed['version']}, flags {listed['flags']}, attributes {listed['internal']} and "
                          f"{listed['external']:#010x} (want 0x0317, 20, {wanted_flags:#x}, 1 and 0x81a40000)")
        faults += extra_fields_faults(entry, listed)
        if entry["name"] == "mimetype" or not entry["content"]:
            wanted = 0
        else:
            compressor = zlib.compressobj(9, zlib.DEFLATED, -15, 8)
            smaller = len(compressor.compress(entry["content"]) + compressor.flush()) < len(entry["content"])
            wanted = 8 if smaller else 0
        if entry["method"] != wanted:
            faults.append(f"{entry['name']}: method {entry['method']}, want {wanted} "
                          f"(deflate only where it makes the entry smaller)")
        if entry["name"].endswith("/"):
            faults.append(f"{entry['name']}: a folder entry")

    faults += order_faults(names)
    if not local or local[0]["name"] != "mimetype" or local[0]["start"] != 59 or \
            data[59:59 + len(MIMETYPE)] != MIMETYPE or local[0]["crc"] != 0x47AF6671:
        faults.append("the first entry is not mimetype's 54 bytes, stored, starting at byte 59")
    times = {entry["time"] for entry in local} | {entry["extra"][5:9] for entry in local}
    if len(times) != 2:
        faults.append(f"the entries do not all carry one time ({len(times) - 1} different ones)")
    if "META-INF/signatures.xml" in names:
        faults.append("a signature")
    return {entry["name"]: entry["content"] for entry in local}, faults


def extra_fields_faults(entry, listed):
    faults = []
    local_extra, central_extra = entry["extra"], listed["extra"]
    if len(local_extra) != 21 or local_extra[:5] != b"UT\x09\x00\x03" or local_extra[5:9] != local_extra[9:13] or \
            local_extra[13:] != b"Ux\x04\x00\xcb\x00\x00\x00":
        faults.append(f"{entry['name']}: local extra field {local_extra.hex()} is not the time stamp and owner")
    if len(central_extra) != 13 or central_extra[:5] != b"UT\x05\x00\x03" or \
            central_extra[5:9] != local_extra[5:9] or central_extra[9:] != b"Ux\x00\x00":
        faults.append(f"{entry['name']}: central extra field {central_extra.hex()} is not the time stamp and owner")
    return faults


def order_faults(names):
    if names[:4] != FIRST_ENTRIES:
        return [f"the first four entries are {names[:4]}, not {FIRST_ENTRIES}"]
    rest = names[4:]
    if not all(name.startswith("META-INF/ANE/") and name.count("/") >= 3 for name in rest):
        return [f"entries outside a platform's folder: {[n for n in rest if n.count('/') < 3]}"]
    if rest != sorted(rest, key=str.lower):
        return [f"the platforms' files are not sorted by their whole path without case: {rest}"]
    return []
