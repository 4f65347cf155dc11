#!/usr/bin/env python3
"""A small HTTPS file server on 127.0.0.1 for the update check's tests.

Usage: https_server.py FOLDER CERT KEY LIFETIME-SECONDS
Serves FOLDER on a free port of the loopback, prints the port on one line, and stops by
itself after LIFETIME-SECONDS (or when killed).
"""
import functools
import http.server
import ssl
import sys
import threading

folder, cert, key, lifetime = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Timer(lifetime, server.shutdown).start()
server.serve_forever()
