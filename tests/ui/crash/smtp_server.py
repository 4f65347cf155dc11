#!/usr/bin/env python3
"""A mail server for the crash report's tests: SMTP on 127.0.0.1 that requires STARTTLS
(with the certificate it is given) and a login before it accepts a message, and saves each
message it accepts as message-N.eml in OUT. The port it listens on is written to OUT/port.

usage: smtp_server.py CERT KEY USER PASSWORD OUT
Runs until killed."""
import os
import socket
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

cert, key, user, password, out = sys.argv[1:6]


class Saver:
    async def handle_DATA(self, server, session, envelope):
        count = len([n for n in os.listdir(out) if n.endswith(".eml")])
        with open(os.path.join(out, f"message-{count}.eml"), "wb") as f:
            f.write(envelope.original_content or envelope.content)
        return "250 OK"


def check_login(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
          and auth_data.password == password.encode())
    return AuthResult(success=ok)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
port = free_port()
controller = Controller(Saver(), hostname="127.0.0.1", port=port, tls_context=context,
                        require_starttls=True, authenticator=check_login, auth_required=True)
controller.start()
with open(os.path.join(out, "port.tmp"), "w") as f:
    f.write(str(port))
os.rename(os.path.join(out, "port.tmp"), os.path.join(out, "port"))
while True:
    time.sleep(3600)
