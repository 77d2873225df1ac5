#!/usr/bin/python3
"""A loopback SMTP peer for the daemon's mail tests.

Listens on 127.0.0.1 on a free port, prints the port on the first line of
standard output, requires AUTH LOGIN with the given name and password, and
writes every mail it accepts as <n>.json into the output folder (and the
number of connections so far into "connections"): sender,
recipients, decoded subject, sender name, body and attachments (decoded
names, files saved beside the json). Runs until killed.

The fourth argument, when given, is "tls" (STARTTLS offered) or "smtps"
(TLS from the first byte), both under a self-signed certificate for
127.0.0.1 written to cert.pem in the output folder; the fifth, when given,
is the port to listen on (waiting up to 30 s while another process holds it).
A file "hold" in the output folder holds each mail's DATA unanswered until
it is removed (the file "holding" then exists).
"""
import asyncio
import email
import email.header
import email.utils
import json
import os
import ssl
import subprocess
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def decode(value):
    if value is None:
        return None
    return str(email.header.make_header(email.header.decode_header(value)))


LOGINS = {}


class Handler:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        # While the file "hold" exists the mail is neither taken nor refused:
        # "holding" says that one waits. A client that goes away meanwhile
        # (killed) never had its mail taken.
        hold = os.path.join(self.outdir, "hold")
        if os.path.exists(hold):
            with open(os.path.join(self.outdir, "holding"), "w") as f:
                f.write("1")
            while os.path.exists(hold):
                if server.transport is None or server.transport.is_closing():
                    return "421 closing"
                await asyncio.sleep(0.05)
            if server.transport is None or server.transport.is_closing():
                return "421 closing"
        self.count += 1
        n = self.count
        msg = email.message_from_bytes(envelope.original_content or envelope.content)
        name, address = email.utils.parseaddr(msg.get("From", ""))
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": LOGINS.get(id(session)),
            "from_name": decode(name),
            "from_address": address,
            "to": msg.get("To"),
            "subject": decode(msg.get("Subject")),
            "body": None,
            "attachments": [],
        }
        for i, part in enumerate(msg.walk()):
            if part.is_multipart():
                continue
            filename = part.get_filename()
            payload = part.get_payload(decode=True)
            if filename is None and part.get_content_type() == "text/plain" and record["body"] is None:
                record["body"] = payload.decode(part.get_content_charset() or "utf-8")
                continue
            saved = os.path.join(self.outdir, "%d_%d.xls" % (n, i))
            with open(saved, "wb") as f:
                f.write(payload)
            record["attachments"].append({"name": decode(filename), "file": saved})
        tmp = os.path.join(self.outdir, "%d.tmp" % n)
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.rename(tmp, os.path.join(self.outdir, "%d.json" % n))
        return "250 OK"


def main():
    outdir, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
    mode = sys.argv[4] if len(sys.argv) > 4 else ""
    fixed_port = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    tls_context = None
    if mode in ("tls", "smtps"):
        key = os.path.join(outdir, "key.pem")
        cert = os.path.join(outdir, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(cert, key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "LOGIN" and isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == user and auth_data.password.decode() == password)
        if ok:
            LOGINS[id(session)] = [auth_data.login.decode(), auth_data.password.decode()]
        return AuthResult(success=ok, handled=False)

    handler = Handler(outdir)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    connections = [0]

    class CountingSMTP(SMTP):
        # Every connection is counted in the file "connections", so that a
        # test can tell that nothing reached the peer at all.
        def connection_made(self, transport):
            connections[0] += 1
            tmp = os.path.join(outdir, "connections.tmp")
            with open(tmp, "w") as f:
                f.write(str(connections[0]))
            os.rename(tmp, os.path.join(outdir, "connections"))
            super().connection_made(transport)

    def factory():
        return CountingSMTP(handler, authenticator=authenticator, auth_required=True,
                            auth_require_tls=False, enable_SMTPUTF8=False,
                            tls_context=tls_context if mode == "tls" else None)

    listen_tls = tls_context if mode == "smtps" else None
    for attempt in range(300):
        try:
            server = loop.run_until_complete(
                loop.create_server(factory, host="127.0.0.1", port=fixed_port, ssl=listen_tls))
            break
        except OSError:
            if not fixed_port or attempt == 299:
                raise
            time.sleep(0.1)
    port = server.sockets[0].getsockname()[1]
    print(port, flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
