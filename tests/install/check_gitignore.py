#!/usr/bin/env python3
"""Running the window from the checkout leaves it clean: git ignores the eleven slots' files and
the substitution base file.

    check_gitignore.py SOURCE_DIR       (exits 77, skipped, outside a git checkout)
"""

import shutil
import subprocess
import sys

source = sys.argv[1]
if not shutil.which("git") or subprocess.run(["git", "-C", source, "rev-parse"],
                                            capture_output=True).returncode != 0:
    print("not a git checkout")
    sys.exit(77)
names = []
for slot in range(0, 11):
    names += ["HTTPXML_%02d_%s" % (slot, tail) for tail in ("URL.txt", "Request.xml", "Response.xml", "Headers.txt")]
names += ["WynHTTPXMLPost_url.txt", "build/release/app/WynHTTPXMLPost_url.txt"]
# Files that belong to the project stay visible.
kept = ["README.md", "data/org.keldor.WynHTTPXMLPost.desktop", "app/main.cpp"]
ignored = subprocess.run(["git", "-C", source, "check-ignore", "--no-index", "--stdin"],
                         input="\n".join(names + kept), capture_output=True, text=True).stdout.split()
missing = [n for n in names if n not in ignored]
wrong = [n for n in kept if n in ignored]
for n in missing:
    print("not ignored: " + n)
for n in wrong:
    print("ignored but part of the project: " + n)
sys.exit(1 if missing or wrong else 0)
