#!/usr/bin/env python3
"""The baseline: python3's poplib running the header listing's commands.

poplib_lista.py HOST PORT USER PASSWORD [--parse]
Connects, logs in with USER and PASS, asks STAT, then TOP n 0 and LIST n for
every message, and QUIT. With --parse it also reads subject, sender and date
of every header with the email package. Prints the milliseconds taken.
"""
import email.parser
import email.policy
import poplib
import sys
import time


def main():
    host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    parse = "--parse" in sys.argv[5:]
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
