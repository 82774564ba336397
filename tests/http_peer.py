#!/usr/bin/env python3
"""HTTP peers for the library's HTTP tests, built on Python's own http.server
and http.client.

  http_peer.py server PORT LOG    answers SOAP requests until stopped; every
                                  request is logged to LOG as a JSON line
  http_peer.py client PORT        speaks to the library's server; exit status
                                  0 when every answer read as expected
"""
import http.client
import http.server
import json
import socket
import sys

ENVELOPE = (b'<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">'
            b'<SOAP-ENV:Body><r>ok</r></SOAP-ENV:Body></SOAP-ENV:Envelope>')


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    log_file = None

    def log_message(self, *args):
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body, True
                body += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get("Content-Length", "0"))), False

    def do_POST(self):
        body, chunked = self.read_body()
        record = {
            "line": self.requestline,
            "peer_port": self.client_address[1],
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
            "chunked": chunked,
        }
        with open(Handler.log_file, "a") as log:
            log.write(json.dumps(record) + "\n")
        if self.path == "/empty":
            self.send_response(202)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        if self.path == "/cookie":
            self.send_header("Set-Cookie", "sid=42; Path=/; Max-Age=3600")
            self.send_header("Set-Cookie", "other=1; Domain=elsewhere.invalid; Path=/")
        if self.path == "/chunked":
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            half = len(ENVELOPE) // 2
            for piece in (ENVELOPE[:half], ENVELOPE[half:]):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\nX-Trailer: t\r\n\r\n")
            return
        self.send_header("Content-Length", str(len(ENVELOPE)))
        self.end_headers()
        self.wfile.write(ENVELOPE)


def serve(port, log):
    Handler.log_file = log
    server = http.server.HTTPServer(("127.0.0.1", port), Handler)
    server.serve_forever()


def check(condition, what):
    if not condition:
        print("FAILED:", what)
        sys.exit(1)


class Answers:
    """Answers read one behind the other from one socket: http.client reads
    each through the same buffered file, so that what it read ahead of one
    answer is the start of the next."""

    def __init__(self, sock):
        self.file = sock.makefile("rb")

    def makefile(self, *args, **kwargs):
        return self

    def close(self):
        pass

    def __getattr__(self, name):
        return getattr(self.file, name)


def read_answer(answers):
    answer = http.client.HTTPResponse(answers)
    answer.begin()
    return answer, answer.read()


def client(port):
    request = b"<q>ping</q>"
    # Two requests on one connection; the second one chunked.
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    conn.request("POST", "/one", body=request,
                 headers={"Content-Type": "text/xml", "SOAPAction": '"urn:a#one"'})
    answer = conn.getresponse()
    body = answer.read()
    check(answer.status == 200, "status %d" % answer.status)
    check(answer.getheader("Server") == "Quillon/2.7", "server header")
    check(answer.getheader("Content-Type") == "text/xml; charset=utf-8", "content type")
    check(int(answer.getheader("Content-Length")) == len(body), "length matches the body")
    check(b"/one urn:a#one <q>ping</q>" in body, "echo %r" % body)
    check(answer.getheader("Connection") == "keep-alive", "kept alive")
    first = conn.sock
    conn.request("POST", "/two", body=iter([b"<q>pi", b"ng</q>"]), encode_chunked=True,
                 headers={"Content-Type": "text/xml", "SOAPAction": '"urn:a#two"'})
    answer = conn.getresponse()
    body = answer.read()
    check(conn.sock is first, "the connection was reused")
    check(b"/two urn:a#two <q>ping</q>" in body, "echo of a chunked request %r" % body)
    conn.close()

    # Three requests sent at once, the answers read in order.
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    pipelined = b""
    for i in range(3):
        payload = b"<q>%d</q>" % i + b"  " * i
        pipelined += (b"POST /p%d HTTP/1.1\r\nHost: x\r\nSOAPAction: \"a%d\"\r\n"
                      b"Content-Length: %d\r\n\r\n%s" % (i, i, len(payload), payload))
    sock.sendall(pipelined)
    answers = Answers(sock)
    for i in range(3):
        answer, body = read_answer(answers)
        check(answer.status == 200, "pipelined status %d" % answer.status)
        check(b"/p%d a%d <q>%d</q>" % (i, i, i) in body, "pipelined echo %r" % body)
    answers.file.close()
    sock.close()

    # An expectation: the interim answer first, then the body goes.
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.sendall(b"POST /e HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                 b"SOAPAction: \"e\"\r\nContent-Length: 11\r\n\r\n")
    interim = b""
    while not interim.endswith(b"\r\n\r\n"):
        c = sock.recv(1)
        check(c, "interim answer")
        interim += c
    check(interim == b"HTTP/1.1 100 Continue\r\n\r\n", "interim %r" % interim)
    sock.sendall(b"<q>ping</q>")
    answer, body = read_answer(Answers(sock))
    check(b"/e e <q>ping</q>" in body, "echo after 100-continue %r" % body)
    sock.close()

    # A request framed two ways is refused and the connection closed.
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.sendall(b"POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
                 b"Transfer-Encoding: chunked\r\n\r\n4\r\n<a/>\r\n0\r\n\r\n")
    answer, body = read_answer(Answers(sock))
    check(answer.status == 400, "refused with %d" % answer.status)
    check(sock.recv(1) == b"", "closed after the refusal")
    sock.close()

    # HTTP/1.0 without keep-alive: the answer says close and the server does.
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.sendall(b"POST /old HTTP/1.0\r\nSOAPAction: \"o\"\r\nContent-Length: 4\r\n\r\n<o/>")
    answer, body = read_answer(Answers(sock))
    check(answer.status == 200 and answer.version == 11, "1.0 answered")
    check(answer.getheader("Connection") == "close", "1.0 closes")
    check(b"/old o <o/>" in body, "1.0 echo %r" % body)
    sock.close()
    print("OK")


if __name__ == "__main__":
    if sys.argv[1] == "server":
        serve(int(sys.argv[2]), sys.argv[3])
    else:
        client(int(sys.argv[2]))
