"""The project's own files as a fresh clone has them."""
import os
import subprocess


def source_files(root):
    """The files git tracks or would track, relative to root; outside a checkout,
    the tree less its build output and installed packages."""
    listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True)
    if listed.returncode == 0:
        return sorted(f for f in set(listed.stdout.decode().split("\0")) if f and os.path.isfile(os.path.join(root, f)))
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [s for s in subfolders if s not in (".git", "build", "dist", "node_modules")]
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted(found)
