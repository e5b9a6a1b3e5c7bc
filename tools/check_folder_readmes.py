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

With a build folder and its ctest, the entries that
docs/building-and-testing.md lists (the first paragraph of "## The tests":
each entry in backticks, "`x_1` ... `x_n`" for x_1 to x_n, and "The build
has N ctest entries") are checked against those `ctest -N` lists, so that a
change of the test entries (tests/CMakeLists.txt's BB_TEST_SHARDS_<folder>
and BB_TEST_ALONE_<folder>) shows here until the page follows. A build
without xvfb-run has no *_screen_xvfb entries; the page's are then not
looked for.

The headers that docs/framework.md's table of folders names must stand
where the row sends a reader: in that folder, or in the room the name gives
("files/paths.h"); every source file README.md and docs/ name by its path
("platform/files/path_walk.cpp") must exist. A count of the entries one
program's run takes ("`ctest -R database ...` (... its five entries ...")
is checked against the entries that pattern matches.

Usage: check_folder_readmes.py [source folder [ctest build folder]]; exits
1 when something is unnamed, an include goes where the map does not allow,
or the page's entries are not the build's.
"""
import os
import re
import subprocess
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


def header_faults(root):
    """The headers docs/framework.md's table of folders names (a row per
    folder, "`room/name.h`" below the folder) that are not there."""
    page = os.path.join("docs", "framework.md")
    faults = []
    for line in read(os.path.join(root, page)).splitlines():
        m = re.match(r"\|\s*\[(\w+)/\]\(\.\./\1/README\.md\)", line)
        if not m:
            continue
        for header in re.findall(r"`([\w/]+\.h)`", line.rsplit("|", 2)[-2]):
            if not os.path.isfile(os.path.join(root, m.group(1), header)):
                faults.append(f"{page}: {m.group(1)}/{header}, named in the table of folders, does not exist")
    return faults


SOURCE_PATH = re.compile(r"(?<![\w/.-])((?:platform|foundation|script|database|controls|drawing|reports|"
                         r"spreadsheet|app|tools|bench|tests)/[\w/.-]*\w\.(?:cpp|h|py|pas|cmake|txt))(?![\w-])")


def path_faults(root):
    """The source files README.md and the pages in docs/ name by their path
    ("platform/files/path_walk.cpp") that are not there."""
    pages = ["README.md"] + [os.path.join("docs", n) for n in sorted(os.listdir(os.path.join(root, "docs")))
                             if n.endswith(".md")]
    faults = []
    for page in pages:
        for path in sorted(set(SOURCE_PATH.findall(read(os.path.join(root, page))))):
            if not os.path.isfile(os.path.join(root, path)):
                faults.append(f"{page}: names {path}, which does not exist")
    return faults


def page_entries(page):
    """(entries named, count stated or None) by the first paragraph of the
    page's "## The tests"."""
    section = page.split("\n## The tests\n", 1)
    if len(section) < 2:
        return set(), None
    paragraph = " ".join(section[1].strip().split("\n\n", 1)[0].split())
    names = set(re.findall(r"`([a-z][a-z0-9_]*)`", paragraph))
    for stem, last in re.findall(r"`([a-z][a-z0-9_]*?)_1` \.\.\. `\1_(\d+)`", paragraph):
        names.update(f"{stem}_{n}" for n in range(1, int(last) + 1))
    count = re.search(r"The build has (\d+) ctest entries", paragraph)
    return names, int(count.group(1)) if count else None


NUMBER_WORDS = {w: n for n, w in enumerate(
    "none one two three four five six seven eight nine ten eleven twelve".split())}


def run_counts(page):
    """[(pattern, count)] of the page's "`... ctest -R <pattern> ...` (...
    its <count> entries ...": how many entries a run of that command takes."""
    text = " ".join(page.split())
    found = []
    for pattern, word in re.findall(r"ctest -R (\w+)[^`]*` \([^)]*?\bits (\w+) entries", text):
        count = NUMBER_WORDS.get(word, int(word) if word.isdigit() else None)
        if count is not None:
            found.append((pattern, count))
    return found


def entry_faults(root, ctest, build):
    """Where docs/building-and-testing.md's entries differ from the build's."""
    page = os.path.join("docs", "building-and-testing.md")
    listing = subprocess.run([ctest, "-N"], cwd=build, capture_output=True, text=True, check=True).stdout
    built = set(re.findall(r"^\s*Test\s+#\d+: (\S+)", listing, re.MULTILINE))
    text = read(os.path.join(root, page))
    named, count = page_entries(text)
    faults = []
    for pattern, stated in run_counts(text):
        runs = len([e for e in built if re.search(pattern, e)])
        if runs != stated:
            faults.append(f"{page}: says `ctest -R {pattern}` runs {stated} entries; the build has {runs}")
    if not any(e.endswith("_screen_xvfb") for e in built):
        named = {e for e in named if not e.endswith("_screen_xvfb")}
        count = None
    faults += [f"{page}: the entry {e} of the build is not named" for e in sorted(built - named)]
    faults += [f"{page}: names the entry {e}, which the build has not" for e in sorted(named - built)]
    if count is None and any(e.endswith("_screen_xvfb") for e in built):
        faults.append(f"{page}: \"The build has N ctest entries\" is missing")
    elif count is not None and count != len(built):
        faults.append(f"{page}: says the build has {count} ctest entries; it has {len(built)}")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    failed = False
    if len(sys.argv) > 3:
        for fault in entry_faults(root, sys.argv[2], sys.argv[3]):
            print(fault)
            failed = True
    for folder, subfolders in FOLDERS:
        for path, where in unnamed_files(root, folder, subfolders):
            print(f"{path}: not named in {where}/README.md")
            failed = True
    for fault in map_faults(root) + header_faults(root) + path_faults(root):
        print(fault)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
