#!/usr/bin/env python3
"""Installs a build into a temporary DESTDIR and checks what a packager gets: every file in its
place, the desktop entry and the metainfo passing their validators, the icon sizes, both programs
answering --version without loading the TLS library, the TLS module where the programs look for
it, and the manual page saying exactly what "wynpost --help" says.

    check_install.py CMAKE BUILD_DIR
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

APP_ID = "org.keldor.WynHTTPXMLPost"
VERSION = "1.0.0"
SIZES = (16, 24, 32, 48, 64, 128, 256)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)
    return condition


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def words(text):
    return text.split()


def section(rendered, name, following):
    match = re.search(r"^%s\n(.*?)^%s\n" % (name, following), rendered, re.S | re.M)
    return match.group(1) if match else ""


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    return None


def needed(path):
    """The shared libraries an ELF file names as needed."""
    dynamic = run(["readelf", "-d", path]).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


def main():
    cmake, build = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="wyn-install-") as work:
        root = os.path.join(work, "root")
        env = dict(os.environ, DESTDIR=root)
        done = run([cmake, "--install", build, "--prefix", "/usr"], env=env)
        if not check(done.returncode == 0, "cmake --install: " + done.stderr):
            return
        usr = os.path.join(root, "usr")
        bindir = os.path.join(usr, "bin")
        share = os.path.join(usr, "share")

        for program in ("WynHTTPXMLPost", "wynpost"):
            path = os.path.join(bindir, program)
            if check(os.access(path, os.X_OK), "bin/%s installed and executable" % program):
                answer = run([path, "--version"])
                check(answer.returncode == 0 and answer.stdout == "%s %s\n" % (program, VERSION),
                      "%s --version: %r, exit %d" % (program, answer.stdout, answer.returncode))
                # The TLS library is the module's alone, loaded on the first https post.
                loaded = run([path, "--version"], env=dict(os.environ, LD_DEBUG="files")).stderr
                tls = sorted(set(re.findall(r"file=(lib(?:ssl|crypto)\.so[.0-9]*)", loaded)))
                check(tls == [], "%s loads no TLS library at start: %s" % (program, tls))

        # Looked for by the programs at bin/../LIBDIR/wynhttpxmlpost (a relative path, so the install
        # may move whole), as the tests find it in the build tree.
        libdir = cache_value(build, "CMAKE_INSTALL_LIBDIR")
        module = os.path.join(usr, libdir, "wynhttpxmlpost", "wyn-tls-openssl.so")
        if check(os.path.isfile(module), "the TLS module installed in %s/wynhttpxmlpost" % libdir):
            exported = run(["nm", "-D", "--defined-only", module]).stdout.split()
            check("wyn_tls_engine" in exported, "the TLS module exports wyn_tls_engine")
            libraries = needed(module)
            check(any(n.startswith("libssl.so.3") for n in libraries), "the TLS module links OpenSSL 3: %s" % libraries)

        desktop = os.path.join(share, "applications", APP_ID + ".desktop")
        if check(os.path.isfile(desktop), "desktop entry installed"):
            valid = run(["desktop-file-validate", desktop])
            check(valid.returncode == 0 and "error:" not in valid.stdout,
                  "desktop-file-validate: " + valid.stdout + valid.stderr)
            with open(desktop, encoding="utf-8") as f:
                entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
            check(entry.get("Exec", "").split()[0:1] == ["WynHTTPXMLPost"], "Exec starts the window")
            check(entry.get("Icon") == APP_ID, "Icon names the installed icon")
            categories = entry.get("Categories", "").split(";")
            check("Development" in categories and "Network" in categories, "Categories Development, Network")

        for size in SIZES:
            path = os.path.join(share, "icons", "hicolor", "%dx%d" % (size, size), "apps", APP_ID + ".png")
            check(os.path.isfile(path) and png_size(path) == (size, size), "PNG icon %dx%d" % (size, size))
        svg = os.path.join(share, "icons", "hicolor", "scalable", "apps", APP_ID + ".svg")
        if check(os.path.isfile(svg), "scalable icon installed"):
            check(ET.parse(svg).getroot().tag == "{http://www.w3.org/2000/svg}svg", "the SVG icon is an SVG")

        metainfo = os.path.join(share, "metainfo", APP_ID + ".metainfo.xml")
        if check(os.path.isfile(metainfo), "metainfo installed"):
            component = ET.parse(metainfo).getroot()
            check(component.findtext("id") == APP_ID, "metainfo id")
            check(component.findtext("project_license") == "MIT", "metainfo project licence MIT")
            check(component.find("launchable").text == APP_ID + ".desktop", "metainfo launches the entry")
            check([r.get("version") for r in component.iter("release")][:1] == [VERSION], "metainfo release")
            if shutil.which("appstreamcli"):
                valid = run(["appstreamcli", "validate", "--no-net", metainfo])
                check(valid.returncode == 0, "appstreamcli validate: " + valid.stdout + valid.stderr)
            else:
                print("appstreamcli is not installed: metainfo not validated")

        licence = os.path.join(share, "doc", "wynhttpxmlpost", "LICENSE")
        if check(os.path.isfile(licence), "LICENSE installed"):
            with open(licence, encoding="utf-8") as f:
                check(f.readline().strip() == "MIT License", "the licence is MIT")

        man = os.path.join(share, "man", "man1", "wynpost.1")
        wynpost = os.path.join(bindir, "wynpost")
        if check(os.path.isfile(man), "man1/wynpost.1 installed") and os.access(wynpost, os.X_OK):
            rendered = run(["groff", "-man", "-Tascii", "-P-cbou", "-rHY=0", man])
            check(rendered.returncode == 0, "groff renders the manual page: " + rendered.stderr)
            help_text = run([wynpost, "--help"]).stdout
            # The usage line and the indented lines that carry it on; the rest describes.
            lines = help_text.split("\n")
            end = 1
            while end < len(lines) and lines[end].startswith(" "):
                end += 1
            usage, description = "\n".join(lines[:end]), "\n".join(lines[end:])
            check(usage.startswith("Usage: wynpost "), "help starts with its usage line")
            check(words(section(rendered.stdout, "SYNOPSIS", "DESCRIPTION")) == words(usage)[1:],
                  "the synopsis is the usage line")
            check(words(section(rendered.stdout, "DESCRIPTION", "SEE ALSO")) == words(description),
                  "the description is the rest of --help, word for word")


if __name__ == "__main__":
    main()
    if failures:
        sys.exit(1)
    print("install checked")
