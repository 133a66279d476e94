#!/usr/bin/env python3
"""The baseline: python3's imaplib fetching the same headers on one connection.

imaplib_lista.py HOST PORT USER PASSWORD
Connects, logs in, examines the INBOX, asks the unread UIDs, fetches every
one's size and From, Subject and Date without setting \\Seen, and logs out.
Prints the milliseconds taken and the messages fetched.
"""
import imaplib
import sys
import time


def main():
    host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    t = time.perf_counter()
    c = imaplib.IMAP4(host, port)
    c.login(user, password)
    c.select("INBOX", readonly=True)
    _, data = c.uid("SEARCH", None, "UNSEEN")
    uids = data[0].split()
    count = 0
    if uids:
        _, data = c.uid("FETCH", b",".join(uids).decode(),
                        "(UID RFC822.SIZE FLAGS BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])")
        count = sum(1 for d in data if isinstance(d, tuple))
    c.logout()
    ms = (time.perf_counter() - t) * 1000
    print(f"{ms:.2f} {count}")


if __name__ == "__main__":
    main()
