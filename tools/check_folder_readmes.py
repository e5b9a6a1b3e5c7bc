#!/usr/bin/env python3
"""Lists the files that their folder's README.md does not name, and the
includes between platform's rooms that its map does not allow.

Each folder of the framework (and tools/, bench/, tests/support/) describes
its files in its README.md (tests/README.md those of tests/support/). A file counts as named when the README holds its
name ("canvas.cpp"), its stem with ".*" ("canvas.*", for a header and its
source), or, for a stem with an underscore or a digit, the stem alone as a
word ("file_search"). Files of a subfolder (app/main/main.cpp) are named in
the folder's README by their path below it ("main/main.cpp") or as above.
A subfolder with a README.md of its own (a room of platform/) is a folder of
its own: its README names its files, and the folder's README names the
subfolder ("files/").

platform/README.md is the map of platform's rooms: a table whose rows start
with a room ("[files/](files/README.md)") and end with the rooms it may
include ("base", "canvas, files, base", or "nothing of platform/"). Every
room is in the map, and every include of a room's files names a header of
its own room or of a room its row allows. tests/platform/ mirrors the rooms:
each of its subfolders is a room of platform/.

Usage: check_folder_readmes.py [source folder]; exits 1 when something is
unnamed or an include goes where the map does not allow.
"""
import os
import re
import sys

# Each folder with its README, and the subfolders whose files it describes
# (None: all of them).
FOLDERS = [("platform", None), ("foundation", None), ("script", None), ("database", None),
           ("controls", None), ("drawing", None), ("reports", None), ("spreadsheet", None),
           ("app", None), ("tools", None), ("bench", None), ("tests", ["support"])]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def is_named(readme, rel):
    name = os.path.basename(rel)
    stem = name.split(".")[0]
    forms = [rel, name, stem + ".*"]
    if re.search(r"[_0-9]", stem):
        forms.append(stem)
    for form in forms:
        if re.search(r"(?<![\w/.-])" + re.escape(form) + r"(?![\w-])", readme):
            return True
    return False


def names_folder(readme, sub):
    return re.search(r"(?<![\w/.-])" + re.escape(sub) + r"/", readme) is not None


def unnamed_files(root, folder, subfolders):
    """The files (and subfolders with a README of their own) of `folder` that
    its README does not name: each as its path below the source root, with the
    folder whose README should name it."""
    readme = read(os.path.join(root, folder, "README.md"))
    missing = []
    top = os.path.join(root, folder)
    for dirpath, dirnames, filenames in os.walk(top):
        if subfolders is not None and dirpath == top:
            dirnames[:] = [d for d in dirnames if d in subfolders]
            filenames = []
        own = [d for d in dirnames if os.path.isfile(os.path.join(dirpath, d, "README.md"))]
        for d in sorted(own):
            rel = os.path.relpath(os.path.join(dirpath, d), top)
            if not names_folder(readme, rel):
                missing.append((os.path.join(folder, rel) + "/", folder))
            missing += unnamed_files(root, os.path.join(folder, rel), None)
        dirnames[:] = sorted(d for d in dirnames if d not in own)
        for name in sorted(filenames):
            rel = os.path.relpath(os.path.join(dirpath, name), top)
            if rel == "README.md" or name.startswith("."):
                continue
            if not is_named(readme, rel):
                missing.append((os.path.join(folder, rel), folder))
    return missing


def rooms_of_map(readme):
    """{room: set of rooms it may include} from the map's table."""
    rooms = {}
    for line in readme.splitlines():
        m = re.match(r"\|\s*\[(\w+)/\]\(\1/README\.md\)\s*\|.*\|\s*([^|]*?)\s*\|\s*$", line)
        if m:
            allowed = set(re.findall(r"\w+", m.group(2))) if "nothing" not in m.group(2) else set()
            rooms[m.group(1)] = allowed
    return rooms


def map_faults(root):
    """What the platform map leaves out or the rooms' includes break."""
    faults = []
    platform = os.path.join(root, "platform")
    rooms = rooms_of_map(read(os.path.join(platform, "README.md")))
    present = sorted(d for d in os.listdir(platform) if os.path.isdir(os.path.join(platform, d)))
    for room in present:
        if room not in rooms:
            faults.append(f"platform/{room}/: not a room of the map in platform/README.md")
    for room, allowed in rooms.items():
        for other in allowed - set(rooms):
            faults.append(f"platform/README.md: {room} may include {other}, which is no room")
    include = re.compile(r'^\s*#\s*include\s*"platform/(\w+)/')
    for room in present:
        allowed = rooms.get(room, set()) | {room}
        for name in sorted(os.listdir(os.path.join(platform, room))):
            if not name.endswith((".cpp", ".h")):
                continue
            for number, line in enumerate(read(os.path.join(platform, room, name)).splitlines(), 1):
                m = include.match(line)
                if m and m.group(1) not in allowed:
                    faults.append(f"platform/{room}/{name}:{number}: includes platform/{m.group(1)}/, "
                                  f"which the map does not let {room} include")
    tests = os.path.join(root, "tests", "platform")
    if os.path.isdir(tests):
        for d in sorted(os.listdir(tests)):
            if os.path.isdir(os.path.join(tests, d)) and d not in rooms:
                faults.append(f"tests/platform/{d}/: no room of platform/ of that name")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    failed = False
    for folder, subfolders in FOLDERS:
        for path, where in unnamed_files(root, folder, subfolders):
            print(f"{path}: not named in {where}/README.md")
            failed = True
    for fault in map_faults(root):
        print(fault)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
