#!/usr/bin/env python3
"""Writes an XML-like reply of about SIZE bytes. By default whole lines ended by CR LF, every 13th
line empty and every 13th only blanks; with --one-line the same items as one line without any
break, as minified XML comes. Usage: make_reply.py SIZE FILE [--one-line]"""
import sys

size = int(sys.argv[1])
one_line = "--one-line" in sys.argv[3:]
parts = []
total = 0
i = 0
while total < size:
    i += 1
    r = i % 13
    if one_line:
        d = (i * 7919) % 1000
        line = b'<item id="%d"><name>Value %d</name><price>%d.%02d</price></item>' % (i, d, d, i % 100)
    elif r == 5:
        line = b"\r\n"
    elif r == 9:
        line = b"   \t \r\n"
    else:
        d = (i * 7919) % 1000
        line = b"  " * (i % 4) + b'<item id="%d"><name>Value %d</name><price>%d.%02d</price></item>\r\n' % (
            i, d, d, i % 100)
    parts.append(line)
    total += len(line)
with open(sys.argv[2], "wb") as f:
    f.write(b"".join(parts))
