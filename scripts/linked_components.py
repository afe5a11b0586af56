"""What third-party code is inside each shipped executable, as the link maps that the
build writes record it, and what the third-party notices (shipping.NOTICES_FILE)
say of it.

A link map (ld -Map) lists every object file the linker loaded and, under "Archive
member included to satisfy reference by file", every member it took from an
archive. Each such file outside the project's own tree belongs to the Debian
package that installed it (dpkg-query -S), and each package to the component of
the notices whose "Debian packages:" line names it. So the maps say,
after every change, which components each file holds, and drift() says where the
notices no longer agree.

    linked_components.py [ROOT]    prints each file's packages and members, and any drift"""
import os
import re
import sys

from shipping import NOTICES_FILE as NOTICES, ROOT, SHIPPED, Refused, owners

# Each shipped executable, relative to dist/, and its link map, relative to the tree.
LINK_MAPS = {row.path: row.link_map for row in SHIPPED if row.link_map}
OURS = "this project"


class Unreadable(Refused):
    """A map, the notices or a package's record that cannot be read; the text says which."""


def linked_inputs(map_path):
    """Every object file the map says went into the output, as (file, member): member
    is None for a file loaded whole, else the archive member taken. Relative paths
    are the linker's, from the map's folder."""
    try:
        lines = open(map_path, encoding="utf-8", errors="replace").read().splitlines()
    except OSError as error:
        raise Unreadable(f"the link map {map_path} cannot be read ({error.strerror}): build first")
    folder = os.path.dirname(map_path)
    found = []
    in_members = False
    for line in lines:
        if line.startswith("Archive member included to satisfy reference by file"):
            in_members = True
            continue
        if in_members and line and not line[0].isspace():
            member = re.fullmatch(r"(.+)\(([^()]+)\)", line)
            if member:
                found.append((os.path.join(folder, member.group(1)), member.group(2)))
                continue
            in_members = False
        loaded = re.fullmatch(r"LOAD (.+\.(?:o|obj))", line)
        if loaded:
            found.append((os.path.join(folder, loaded.group(1)), None))
    if not found:
        raise Unreadable(f"the link map {map_path} names no input: it is not a link map of GNU ld")
    return found


def package_owners(paths, root):
    """The Debian package that installed each path, by its real path; OURS for a path
    inside the project's tree."""
    # Ours whether the tree is reached through a link or not (a clone whose build/
    # is the tree's, say).
    inside = (os.path.abspath(root) + os.sep, os.path.realpath(root) + os.sep)
    outside = [path for path in paths if not os.path.abspath(path).startswith(inside) and
               not os.path.realpath(path).startswith(inside)]
    installed_by = owners(outside)
    found = {}
    for path in paths:
        if path not in installed_by:
            found[path] = OURS
        elif installed_by[path] is not None:
            found[path] = installed_by[path]
        else:
            raise Unreadable(f"no Debian package installed {os.path.realpath(path)}, which the link put into a "
                             f"shipped file")
    return found


def linked(root, maps=None):
    """For each shipped executable, {package: [members]}, OURS among the packages;
    maps, {file: its link map}, stands in for the build's own."""
    inputs = {name: linked_inputs(os.path.join(root, path)) for name, path in (maps or LINK_MAPS).items()}
    owner_of = package_owners([path for found in inputs.values() for path, _ in found], root)
    result = {}
    for name, found in inputs.items():
        packages = result.setdefault(name, {})
        for path, member in found:
            packages.setdefault(owner_of[path], []).append(
                f"{os.path.basename(path)}({member})" if member else os.path.basename(path))
    return result


def notices(root, path=None):
    """The components the notices name, {name: {"packages", "license"}},
    and the components it says each shipped executable holds, {file: [names]}; path
    stands in for the tree's own notices."""
    path = path or os.path.join(root, NOTICES)
    try:
        text = open(path, encoding="utf-8").read()
    except OSError as error:
        raise Unreadable(f"{path} cannot be read ({error.strerror})")
    components = {}
    for block in re.finditer(r"^Component: (.+)\nDebian packages: (.+)\nLicense: (.+)$", text, re.MULTILINE):
        components[block.group(1).strip()] = {"packages": [p.strip() for p in block.group(2).split(",")],
                                              "license": block.group(3).strip()}
    held = {}
    for line in re.finditer(r"^  (\S+)  +(.+)$", text, re.MULTILINE):
        if line.group(1) in LINK_MAPS:
            named = line.group(2).strip()
            held[line.group(1)] = [] if named == "nothing" else [n.strip() for n in named.split(";")]
    if not components or set(held) != set(LINK_MAPS):
        raise Unreadable(f"{path} names no component, or not what each of {sorted(LINK_MAPS)} holds")
    return components, held


def drift(root, maps=None, notices_path=None):
    """Where the link maps and the notices disagree, one line each, naming the
    member and its file; empty when they agree."""
    components, held = notices(root, notices_path)
    component_of = {package: name for name, facts in components.items() for package in facts["packages"]}
    problems = []
    used = set()
    for name, packages in linked(root, maps).items():
        found = set()
        for package, members in sorted(packages.items()):
            if package == OURS:
                continue
            component = component_of.get(package)
            if component is None:
                problems.extend(f"{name}: {member} comes from the package {package}, which {NOTICES} does not "
                                f"name" for member in members)
                continue
            found.add(component)
            if component not in held[name]:
                problems.extend(f"{name}: {member} is {component} ({package}), which {NOTICES} does not say "
                                f"{name} holds" for member in members)
        used |= found
        problems.extend(f"{name}: {NOTICES} says it holds {component}, and nothing of it is linked in"
                        for component in held[name] if component not in found)
    problems.extend(f"{NOTICES} names the component {component}, which nothing links"
                    for component in components if component not in used)
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ROOT)
    try:
        for name, packages in linked(root).items():
            print(name)
            for package, members in sorted(packages.items()):
                print(f"  {package}: {len(members)}: {' '.join(sorted(set(members)))}")
        problems = drift(root)
    except Unreadable as error:
        print(f"linked_components: {error}", file=sys.stderr)
        return 1
    for problem in problems:
        print(f"drift: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
