#!/usr/bin/env python3
"""Fails when one of the given programs needs Qt Gui or Qt Widgets: the command line and the
Qt Core libraries' tests must run without a widget application. ELF programs are read with
readelf; with --objdump OBJDUMP first, Windows programs with that objdump."""
import subprocess
import sys


def needed_elf(binary):
    out = subprocess.run(["readelf", "-d", binary], check=True, capture_output=True, text=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in out.splitlines() if "(NEEDED)" in line]


def needed_pe(objdump, binary):
    out = subprocess.run([objdump, "-p", binary], check=True, capture_output=True, text=True).stdout
    # "DLL Name: Qt6Core.dll"; named as on a free system so that one rule reads both.
    return ["lib" + line.split(":", 1)[1].strip() for line in out.splitlines() if "DLL Name:" in line]


args = sys.argv[1:]
objdump = None
if args[:1] == ["--objdump"]:
    objdump, args = args[1], args[2:]
failed = False
for binary in args:
    needed = needed_pe(objdump, binary) if objdump else needed_elf(binary)
    if not any(n.startswith("libQt6Core") for n in needed):
        print(f"{binary}: no libQt6Core among {needed}: not read right")
        failed = True
    widget = [n for n in needed if n.startswith(("libQt6Gui", "libQt6Widgets"))]
    if widget:
        print(f"{binary} needs {', '.join(widget)}")
        failed = True
sys.exit(1 if failed else 0)
