#!/usr/bin/env python3
"""Writes a deterministic mail corpus straight into a Dovecot Maildir (LAYOUT=fs).

The same scale always gives the same bytes: mostly messages of a few KB,
some with attachments of hundreds of KB, a few of several MB, spread over
several folders, with flags and internal dates (file mtimes) set.

    corpus.py MAILDIR SCALE [MESSAGES]   -> prints "messages bytes"

MESSAGES (default 3000) is the count at scale 1; a smaller count gives the
first messages of the larger corpus, so figures stay comparable.

    corpus.py MAILDIR large COUNT BYTES  -> prints "messages bytes"

writes COUNT messages of about BYTES each (an attachment each) to INBOX
only, for the rows that look at memory with large messages.
"""
import base64
import email.utils
import os
import random
import sys

BASE_MESSAGES = 3000
FOLDERS = ["INBOX", "Sent", "Archive", "Archive/2023", "Lists/dev"]
WEIGHTS = [40, 15, 20, 15, 10]
WORDS = ("mail backup folder server message archive copy account quarterly report meeting "
         "notes draft review schedule invoice budget project release plan team update "
         "question answer thanks regards tomorrow today week month").split()


def text_block(rng, size):
    out, n = [], 0
    line = []
    while n < size:
        w = rng.choice(WORDS)
        line.append(w)
        n += len(w) + 1
        if len(line) == 12:
            out.append(" ".join(line))
            line = []
    if line:
        out.append(" ".join(line))
    return "\r\n".join(out) + "\r\n"


def b64_lines(data):
    enc = base64.b64encode(data).decode("ascii")
    return "\r\n".join(enc[i:i + 76] for i in range(0, len(enc), 76)) + "\r\n"


def make_message(rng, scale, n, when):
    kind = rng.random()
    sender = f"{rng.choice(WORDS)}.{rng.choice(WORDS)}@example.org"
    headers = [
        f"From: {sender}",
        "To: owner@example.net",
        f"Subject: {rng.choice(WORDS).title()} {rng.choice(WORDS)} #{n}",
        f"Date: {email.utils.formatdate(when, localtime=False)}",
        f"Message-ID: <bench-{scale}-{n}@example.org>",
        "MIME-Version: 1.0",
    ]
    body_text = text_block(rng, rng.randint(1500, 7000))
    if kind < 0.93:
        headers.append("Content-Type: text/plain; charset=utf-8")
        return "\r\n".join(headers) + "\r\n\r\n" + body_text
    if n % 997 == 5 or kind > 0.997:
        att_size = rng.randint(2_000_000, 6_000_000)
    else:
        att_size = rng.randint(100_000, 500_000)
    boundary = f"=_bench_{n}"
    headers.append(f'Content-Type: multipart/mixed; boundary="{boundary}"')
    parts = [
        f"--{boundary}\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n{body_text}",
        f"--{boundary}\r\nContent-Type: application/octet-stream; name=\"data{n}.bin\"\r\n"
        f"Content-Transfer-Encoding: base64\r\n"
        f"Content-Disposition: attachment; filename=\"data{n}.bin\"\r\n\r\n"
        + b64_lines(rng.randbytes(att_size)),
        f"--{boundary}--\r\n",
    ]
    return "\r\n".join(headers) + "\r\n\r\n" + "".join(parts)


def folder_dir(root, folder):
    return root if folder == "INBOX" else os.path.join(root, folder)


def write_message(root, folder, n, when, data, flags=""):
    name = f"{when}.M{n}P1.bench,S={len(data)}:2,{flags}"
    path = os.path.join(folder_dir(root, folder), "cur", name)
    with open(path, "wb") as fh:
        fh.write(data)
    os.utime(path, (when, when))


def main_large(root, count, size):
    rng = random.Random(20240502)
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    start, total_bytes = 1_600_000_000, 0
    for n in range(count):
        when = start + n * 3571
        head = (f"From: large@example.org\r\nTo: owner@example.net\r\nSubject: Large #{n}\r\n"
                f"Date: {email.utils.formatdate(when, localtime=False)}\r\nMessage-ID: <large-{n}@example.org>\r\n"
                "MIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\n")
        data = (head + b64_lines(rng.randbytes(size * 3 // 4))).encode("ascii")
        write_message(root, "INBOX", n, when, data)
        total_bytes += len(data)
    print(count, total_bytes)


def main():
    if sys.argv[2] == "large":
        return main_large(sys.argv[1], int(sys.argv[3]), int(sys.argv[4]))
    root, scale = sys.argv[1], int(sys.argv[2])
    base = int(sys.argv[3]) if len(sys.argv) > 3 else BASE_MESSAGES
    rng = random.Random(20240501 + scale)
    for f in FOLDERS:
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(folder_dir(root, f), sub), exist_ok=True)
    start = 1_600_000_000
    total_bytes = 0
    count = base * scale
    for n in range(count):
        folder = rng.choices(FOLDERS, WEIGHTS)[0]
        when = start + n * 3571 + rng.randint(0, 3000)
        data = make_message(rng, scale, n, when).encode("utf-8")
        flags = "".join(sorted(f for f, p in (("S", 0.7), ("F", 0.05), ("R", 0.1)) if rng.random() < p))
        write_message(root, folder, n, when, data, flags)
        total_bytes += len(data)
    print(count, total_bytes)


if __name__ == "__main__":
    main()
