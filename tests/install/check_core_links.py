#!/usr/bin/env python3
"""Fails when one of the given programs needs Qt Gui or Qt Widgets: the command line and the
Qt Core libraries' tests must run without a widget application."""
import subprocess
import sys

failed = False
for binary in sys.argv[1:]:
    out = subprocess.run(["readelf", "-d", binary], check=True, capture_output=True, text=True).stdout
    needed = [line.split("[", 1)[1].rstrip("]") for line in out.splitlines() if "(NEEDED)" in line]
    if not any(n.startswith("libQt6Core") for n in needed):
        print(f"{binary}: no libQt6Core among {needed}: not read right")
        failed = True
    widget = [n for n in needed if n.startswith(("libQt6Gui", "libQt6Widgets"))]
    if widget:
        print(f"{binary} needs {', '.join(widget)}")
        failed = True
sys.exit(1 if failed else 0)
