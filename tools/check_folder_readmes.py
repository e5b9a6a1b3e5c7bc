#!/usr/bin/env python3
"""Lists the files that their folder's README.md does not name.

Each folder of the framework (and tools/, bench/, tests/support/) describes
its files in its README.md (tests/README.md those of tests/support/). A file counts as named when the README holds its
name ("canvas.cpp"), its stem with ".*" ("canvas.*", for a header and its
source), or, for a stem with an underscore or a digit, the stem alone as a
word ("file_search"). Files of a subfolder (app/main/main.cpp) are named in
the folder's README by their path below it ("main/main.cpp") or as above.

Usage: check_folder_readmes.py [source folder]; exits 1 when a file is unnamed.
"""
import os
import re
import sys

# Each folder with its README, and the subfolders whose files it describes
# (None: all of them).
FOLDERS = [("platform", None), ("foundation", None), ("script", None), ("database", None),
           ("controls", None), ("drawing", None), ("reports", None), ("spreadsheet", None),
           ("app", None), ("tools", None), ("bench", None), ("tests", ["support"])]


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


def unnamed_files(root, folder, subfolders):
    with open(os.path.join(root, folder, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    missing = []
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
        if subfolders is not None and dirpath == os.path.join(root, folder):
            dirnames[:] = [d for d in dirnames if d in subfolders]
            filenames = []
        dirnames.sort()
        for name in sorted(filenames):
            rel = os.path.relpath(os.path.join(dirpath, name), os.path.join(root, folder))
            if rel == "README.md" or name.startswith("."):
                continue
            if not is_named(readme, rel):
                missing.append(rel)
    return missing


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    failed = False
    for folder, subfolders in FOLDERS:
        for rel in unnamed_files(root, folder, subfolders):
            print(f"{folder}/{rel}: not named in {folder}/README.md")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
