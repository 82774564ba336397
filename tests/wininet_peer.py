#!/usr/bin/env python3
"""HTTP and HTTPS peer for the WinInet transport tests.

  wininet_peer.py start DIR   generates a certificate for localhost and
                              127.0.0.1, starts both servers on free loopback
                              ports in the background and writes DIR/ports
                              ("http https"), DIR/cert.pem, DIR/server.pem
                              (certificate and key, for the library's own
                              TLS server) and DIR/pid
  wininet_peer.py stop DIR    stops the servers started there

Paths:
  /inspect     200; the body lists the request: "METHOD PATH", the header
               lines, an empty line, then the body (chunked bodies decoded)
  /echo        200 text/xml; the body is the request body
  /auth        the same as /inspect for user "user" with password "secret",
               else 401 with a Basic challenge
  /close       as /inspect, with "Connection: close"
  /chunked     as /inspect, with the answer sent chunked
  /fault       500 text/xml with a SOAP fault
"""
import base64
import http.server
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time


def read_body(handler):
    if handler.headers.get("Transfer-Encoding", "").lower() == "chunked":
        body = b""
        while True:
            size = int(handler.rfile.readline().strip().split(b";")[0], 16)
            if size == 0:
                while handler.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                return body, True
            body += handler.rfile.read(size)
            handler.rfile.readline()
    length = int(handler.headers.get("Content-Length", "0"))
    return handler.rfile.read(length), False


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body, content_type="text/plain", extra=(), chunked=False):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        for k, v in extra:
            self.send_header(k, v)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(body), 7):
                piece = body[i:i + 7]
                self.wfile.write(b"%X\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    def inspect(self, body):
        head = "%s %s\n" % (self.command, self.path)
        for k, v in self.headers.items():
            head += "%s: %s\n" % (k, v)
        return head.encode("latin-1") + b"\n" + body

    def do_POST(self):
        body, _ = read_body(self)
        path = self.path.split("?")[0]
        if path == "/echo":
            self.answer(200, body, "text/xml; charset=utf-8")
        elif path == "/auth":
            wanted = "Basic " + base64.b64encode(b"user:secret").decode()
            if self.headers.get("Authorization") == wanted:
                self.answer(200, self.inspect(body))
            else:
                self.answer(401, b"who are you?", extra=[("WWW-Authenticate", 'Basic realm="peer"')])
        elif path == "/close":
            self.close_connection = True
            self.answer(200, self.inspect(body), extra=[("Connection", "close")])
        elif path == "/chunked":
            self.answer(200, self.inspect(body), chunked=True)
        elif path == "/fault":
            fault = (b'<?xml version="1.0"?><SOAP-ENV:Envelope xmlns:SOAP-ENV='
                     b'"http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body><SOAP-ENV:Fault>'
                     b'<faultcode>SOAP-ENV:Server</faultcode><faultstring>no</faultstring>'
                     b'</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>')
            self.answer(500, fault, "text/xml; charset=utf-8")
        else:
            self.answer(200, self.inspect(body))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def start(state):
    os.makedirs(state, exist_ok=True)
    cert = os.path.join(state, "cert.pem")
    key = os.path.join(state, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=DNS:localhost,IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    # Certificate and key in one file, as the library's own server takes them.
    with open(os.path.join(state, "server.pem"), "w") as combined:
        for part in (cert, key):
            with open(part) as f:
                combined.write(f.read())
    plain = Server(("127.0.0.1", 0), Handler)
    secure = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    if os.fork():
        # Back to the caller once the servers are known.
        for _ in range(200):
            if os.path.exists(os.path.join(state, "ports")):
                os._exit(0)
            time.sleep(0.05)
        os._exit(1)
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    with open(os.path.join(state, "pid.tmp"), "w") as f:
        f.write(str(os.getpid()))
    with open(os.path.join(state, "ports.tmp"), "w") as f:
        f.write("%d %d\n" % (plain.server_address[1], secure.server_address[1]))
    os.rename(os.path.join(state, "pid.tmp"), os.path.join(state, "pid"))
    os.rename(os.path.join(state, "ports.tmp"), os.path.join(state, "ports"))
    threading.Thread(target=secure.serve_forever, daemon=True).start()
    plain.serve_forever()


def stop(state):
    try:
        with open(os.path.join(state, "pid")) as f:
            os.kill(int(f.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    for name in ("pid", "ports"):
        try:
            os.remove(os.path.join(state, name))
        except OSError:
            pass


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    if sys.argv[1] == "start":
        stop(sys.argv[2])
        start(sys.argv[2])
    else:
        stop(sys.argv[2])
