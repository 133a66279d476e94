#!/usr/bin/env python3
"""The baseline: python3's poplib running the header listing's commands.

poplib_lista.py HOST PORT USER PASSWORD [--parse | --raw]
Connects, logs in with USER and PASS, asks STAT, then TOP n 0 and LIST n for
every message, and QUIT. With --parse it also reads subject, sender and date
of every header with the email package. With --raw it sends every TOP and
LIST at once on a plain socket and reads the replies in one go, without
looking at them: the server's own pace, the floor for any client.
Prints the milliseconds taken, the message count and the fields found.
"""
import email.parser
import email.policy
import poplib
import socket
import sys
import time


def raw(host, port, user, password):
    t = time.perf_counter()
    s = socket.create_connection((host, port))
    f = s.makefile("rb")
    f.readline()
    s.sendall(b"USER %s\r\nPASS %s\r\nSTAT\r\n" % (user.encode(), password.encode()))
    f.readline()
    f.readline()
    count = int(f.readline().split()[1])
    s.sendall(b"".join(b"TOP %d 0\r\nLIST %d\r\n" % (i, i) for i in range(1, count + 1)) + b"QUIT\r\n")
    while f.read(1 << 16):
        pass
    s.close()
    return (time.perf_counter() - t) * 1000, count


def main():
    host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    parse = "--parse" in sys.argv[5:]
    if "--raw" in sys.argv[5:]:
        ms, count = raw(host, port, user, password)
        print(f"{ms:.2f} {count} 0")
        return
    parser = email.parser.BytesHeaderParser(policy=email.policy.default)
    t = time.perf_counter()
    p = poplib.POP3(host, port)
    p.user(user)
    p.pass_(password)
    count, _ = p.stat()
    found = 0
    for i in range(1, count + 1):
        _, lines, _ = p.top(i, 0)
        if parse:
            h = parser.parsebytes(b"\r\n".join(lines))
            found += bool(str(h["subject"] or "")) + bool(str(h["from"] or "")) + bool(h["date"])
        p.list(i)
    p.quit()
    ms = (time.perf_counter() - t) * 1000
    print(f"{ms:.2f} {count} {found}")


if __name__ == "__main__":
    main()
