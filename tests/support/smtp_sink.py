#!/usr/bin/python3
"""SMTP sink of the tests: accepts every message on 127.0.0.1:PORT and writes it to DIR.

Message n (from 1, or from one past the highest number already in DIR) becomes NNNNNN.env (the envelope: a "MAIL FROM:<...>" line and one
"RCPT TO:<...>" line per recipient) and NNNNNN.eml (the data as received, with the
SMTP transparency dots removed). The .eml file appears last and whole (rename), so a
reader that sees it may read both. DIR/ready appears once it listens. Runs until SIGTERM or SIGINT. Needs Debian's
python3-aiosmtpd, which only /usr/bin/python3 sees.
"""
import argparse
import os
import signal
import threading

from aiosmtpd.controller import Controller


class Sink:
    def __init__(self, directory):
        self.directory = directory
        names = [n[:-4] for n in os.listdir(directory) if n.endswith(".eml")]
        self.count = max([int(n) for n in names if n.isdigit()], default=0)
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            base = os.path.join(self.directory, "%06d" % self.count)
        with open(base + ".env", "wb") as env:
            env.write(("MAIL FROM:<%s>\r\n" % envelope.mail_from).encode("utf-8"))
            for rcpt in envelope.rcpt_tos:
                env.write(("RCPT TO:<%s>\r\n" % rcpt).encode("utf-8"))
        with open(base + ".tmp", "wb") as data:
            data.write(envelope.original_content)
        os.rename(base + ".tmp", base + ".eml")
        return "250 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    # The controller's own start wait (5 s by default) is too short on a loaded machine.
    controller = Controller(Sink(args.dir), hostname="127.0.0.1", port=args.port,
                            ready_timeout=120)
    controller.start()
    # Listening now, on this process's own port: the waiting test looks for this file
    # (a connection alone may reach another process that took the port).
    with open(os.path.join(args.dir, "ready"), "w"):
        pass
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.2):
        pass
    controller.stop()


if __name__ == "__main__":
    main()
