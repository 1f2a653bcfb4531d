#!/usr/bin/env python3
# A TLS web server on 127.0.0.1 for the tests of https repositories.
#   tls_server.py CERTIFICATE KEY PAGE [LOCATION]
# Prints its port on one line, then answers every GET with PAGE as UTF-8 HTML,
# or, given LOCATION, with "302 Found" to LOCATION, until its standard input
# closes.
import http.server
import ssl
import sys
import threading

certificate, key, page = sys.argv[1], sys.argv[2], sys.argv[3].encode()
location = sys.argv[4] if len(sys.argv) > 4 else None


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if location:
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
# A client that refuses the certificate ends its handshake; the server goes on.
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
