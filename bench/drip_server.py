#!/usr/bin/env python3
"""Loopback server for the responsiveness figure: answers each POST with a reply whose body it
sends one byte every 50 ms. Usage: drip_server.py PORT_FILE [BYTES]. Binds 127.0.0.1 on a free
port, writes the port to PORT_FILE, serves until killed, and stops by itself after 10 minutes."""
import socket
import sys
import threading
import time

BODY_BYTES = int(sys.argv[2]) if len(sys.argv) > 2 else 40
DEADLINE = time.monotonic() + 600


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return
        body += chunk


def serve(conn):
    with conn:
        read_request(conn)
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % BODY_BYTES)
        for i in range(BODY_BYTES):
            time.sleep(0.05)
            conn.sendall(b"\n" if i % 10 == 9 else b"x")


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.settimeout(1.0)
    with open(sys.argv[1], "w") as f:
        f.write(str(listener.getsockname()[1]))
    while time.monotonic() < DEADLINE:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
