#!/usr/bin/env python3
"""Interoperability suite: independent SOAP stacks against the library.

Each peer acts as client of the library's echo server and as server for the
library's echo client, in every binding it supports. Every case prints
PASS or FAIL; cases a peer itself cannot do are listed with their reason in
limitations.json and shown as the peer's. Prints the results table
(markdown); with --readme FILE also writes it between the interop markers
of that file. Exit status 1 when a case fails that is not a peer's.

WSDL readers load the descriptions from the library's server: URL?wsdl for
rpc/encoded, URL/literal?wsdl for document/literal (the service at
/literal); python's http.client checks those answers first.

    interop.py --server quillon_echo_server --client quillon_echo_client [--readme README.md]
"""
import argparse
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples")
WSDL_NS = "{http://schemas.xmlsoap.org/wsdl/}"
STYLES = {"rpc": "rpc/encoded", "literal": "document/literal"}
BEGIN = "<!-- interop table: written by tests/interop/interop.py -->"
END = "<!-- end of interop table -->"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=15):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def wait_for_file(path, seconds=15):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path) and open(path).read().strip():
            return int(open(path).read().split()[0])
        time.sleep(0.05)
    raise RuntimeError("no port in " + path)


class Process:
    """A peer or library process, stopped by its process id."""

    def __init__(self, argv, log, cwd=None):
        self.log = open(log, "wb")
        self.p = subprocess.Popen(argv, stdout=self.log, stderr=subprocess.STDOUT, cwd=cwd,
                                  start_new_session=True)

    def stop(self):
        if self.p.poll() is None:
            os.killpg(self.p.pid, signal.SIGTERM)
            try:
                self.p.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.p.pid, signal.SIGKILL)
                self.p.wait()
        if not self.log.closed:
            self.log.close()
        return self.p.returncode


def python_with(module):
    """A Python interpreter that has the module (Debian's packages go to the
    system interpreter, which may not be the first python3 on the path)."""
    for python in ("/usr/bin/python3", shutil.which("python3")):
        if python and os.path.exists(python) and subprocess.run(
                [python, "-c", "import " + module], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0:
            return python
    return None


def node_modules():
    """Puts the npm packages the install script keeps in tools/node_modules
    on NODE_PATH; returns the path when node and the soap package are there."""
    path = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "node_modules")
    if not shutil.which("node") or not os.path.isdir(os.path.join(path, "soap")):
        return None
    os.environ["NODE_PATH"] = path + (os.pathsep + os.environ["NODE_PATH"] if os.environ.get("NODE_PATH") else "")
    return path


def run_lines(argv, timeout=300):
    """Runs a client; returns its case lines as (name, passed, detail)."""
    try:
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return [], "timed out"
    results = []
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        parts = line.split("\t")
        if len(parts) >= 2 and parts[1] in ("PASS", "FAIL"):
            results.append((parts[0], parts[1] == "PASS", parts[2] if len(parts) > 2 else ""))
    err = r.stderr.decode("utf-8", "replace").strip()
    return results, (err.splitlines()[-1] if err and not results else "")


def library_client_lines(argv):
    """The library's echo client prints 'name ok|FAIL value' per operation."""
    try:
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    except subprocess.TimeoutExpired:
        return [], "timed out"
    results = []
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        parts = line.split(None, 2)
        if len(parts) >= 2 and parts[1] in ("ok", "FAIL") and parts[0].startswith("echo"):
            results.append((parts[0], parts[1] == "ok", parts[2] if len(parts) > 2 else ""))
    # A client that printed every line ok and still failed (a sanitizer's
    # report at exit, a crash) fails a case of its own.
    if r.returncode and (r.returncode < 0 or all(ok for _, ok, _ in results)):
        lines = r.stdout.decode("utf-8", "replace").strip().splitlines()
        results.append(("exit status", False, "%d: %s" % (r.returncode, lines[-1] if lines else "")))
    return results, ""


def multiref_lines(port):
    """SOAP 1.1 rpc/encoded requests whose values are references to
    independent elements, as stacks that write every struct as a multiRef
    send them, posted with python's http.client: a referenced struct is
    echoed, a reference the service does not take or that names no element
    is a fault, never an empty value answered with 200."""
    envelope = ('<?xml version="1.0"?><e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/" '
                'xmlns:enc="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns="urn:quillon:echo" '
                'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
                'xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
                'e:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><e:Body>%s</e:Body></e:Envelope>')
    cases = [
        ("struct by reference", '<ns:echoStruct><inputStruct href="#id0"/></ns:echoStruct>'
         '<multiRef id="id0" xsi:type="ns:SOAPStruct"><varString xsi:type="xsd:string">shared</varString>'
         '<varInt xsi:type="xsd:int">7</varInt><varFloat xsi:type="xsd:float">0.5</varFloat></multiRef>',
         200, b"<varString xsi:type=\"xsd:string\">shared</varString>"),
        ("array by reference refused", '<ns:echoStringArray><inputStringArray href="#id0"/></ns:echoStringArray>'
         '<multiRef id="id0" xsi:type="enc:Array" enc:arrayType="xsd:string[1]"><item>a</item></multiRef>',
         500, b"Fault"),
        ("reference to no element", '<ns:echoStruct><inputStruct href="#none"/></ns:echoStruct>', 500, b"Fault"),
    ]
    results = []
    for name, body, status, seen in cases:
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            c.request("POST", "/", body=(envelope % body).encode(), headers={"Content-Type": "text/xml"})
            r = c.getresponse()
            answer = r.read()
            c.close()
            results.append((name, r.status == status and seen in answer, "%d" % r.status))
        except Exception as e:  # an unreadable answer is this case's failure
            results.append((name, False, "%s: %s" % (type(e).__name__, e)))
    return results


def list_shape(answer):
    """The values of the list an echoList answer carries and the number of
    the node its last one points back at, following the ids and references
    of either SOAP version; None when it has no list."""
    import xml.etree.ElementTree as ET
    root = ET.fromstring(answer)
    enc12 = "{http://www.w3.org/2003/05/soap-encoding}"
    ids = {}
    for e in root.iter():
        key = e.get("id") or e.get(enc12 + "id")
        if key:
            ids[key] = e

    def target(e):
        ref = e.get("href") or e.get(enc12 + "ref")
        return ids.get(ref.lstrip("#")) if ref else e

    node = next((target(e) for e in root.iter() if e.tag == "return"), None)
    seen, values = [], []
    while node is not None and len(values) < 100:
        if any(n is node for n in seen):
            return values, [i for i, n in enumerate(seen) if n is node][0]
        seen.append(node)
        values.append(int(node.find("varInt").text))
        after = node.find("next")
        node = target(after) if after is not None else None
    return (values, None) if values else None


def cycle_lines(port):
    """Cyclic lists in rpc/encoded requests of both SOAP versions, posted
    with python's http.client, references before and after the node they
    name: the echo keeps the cycle. Nodes nested beyond the service's bound
    are a fault, also when only the answer would nest them."""
    envelopes = {
        "1.1": ('<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/" '
                'xmlns:ns="urn:quillon:echo" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
                'e:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><e:Body>%s</e:Body></e:Envelope>',
                "text/xml"),
        "1.2": ('<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope" '
                'xmlns:enc="http://www.w3.org/2003/05/soap-encoding" xmlns:ns="urn:quillon:echo">'
                '<e:Body><ns:echoList e:encodingStyle="http://www.w3.org/2003/05/soap-encoding">%s'
                '</ns:echoList></e:Body></e:Envelope>', "application/soap+xml"),
    }
    deep = "<varInt>1</varInt><next>" * 3000 + "<varInt>2</varInt>" + "</next>" * 3000
    chain = '<ns:echoList><inputList href="#n0"/></ns:echoList>' + "".join(
        '<m id="n%d" xsi:type="ns:SOAPList"><varInt>%d</varInt>%s</m>' %
        (i, i, '<next href="#n%d"/>' % (i + 1) if i < 2999 else "") for i in range(3000))
    cases = [
        ("SOAP 1.1 forward references", "1.1",
         '<ns:echoList><inputList href="#a"/></ns:echoList><multiRef id="a"><varInt>1</varInt>'
         '<next href="#b"/></multiRef><multiRef id="b"><varInt>2</varInt><next href="#a"/></multiRef>',
         ([1, 2], 0)),
        ("SOAP 1.1 backward reference", "1.1",
         '<ns:echoList><inputList id="a"><varInt>5</varInt><next href="#a"/></inputList></ns:echoList>',
         ([5], 0)),
        ("SOAP 1.2 backward reference", "1.2",
         '<inputList><varInt>1</varInt><next enc:id="b"><varInt>2</varInt><next><varInt>3</varInt>'
         '<next enc:ref="b"/></next></next></inputList>', ([1, 2, 3], 1)),
        ("SOAP 1.2 forward reference", "1.2",
         '<inputList enc:ref="x"/><node enc:id="x"><varInt>9</varInt><next enc:ref="x"/></node>', ([9], 0)),
        ("nodes nested too deep refused", "1.1", "<ns:echoList><inputList>%s</inputList></ns:echoList>" % deep,
         "fault"),
        # Read flat, the chain would have to nest in the answer.
        ("chain too long to answer is a fault", "1.1", chain, "fault"),
    ]
    results = []
    for name, version, body, want in cases:
        envelope, content_type = envelopes[version]
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            c.request("POST", "/", body=(envelope % body).encode(), headers={"Content-Type": content_type})
            r = c.getresponse()
            answer = r.read()
            c.close()
            if want == "fault":
                results.append((name, r.status == 500 and b"Fault" in answer, "%d" % r.status))
            else:
                shape = list_shape(answer) if r.status == 200 else None
                results.append((name, shape == want, "%d %s" % (r.status, shape)))
        except Exception as e:  # an unreadable answer is this case's failure
            results.append((name, False, "%s: %s" % (type(e).__name__, e)))
    return results


def wsdl_lines(port):
    """GET ...?wsdl from the library's server, with python's http.client:
    each description names the address the client used, other GETs keep
    the default answer, and a Host header with XML specials stays text."""
    import xml.etree.ElementTree as ET

    def get(path, host=None):
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        c.putrequest("GET", path, skip_host=host is not None)
        if host is not None:
            c.putheader("Host", host)
        c.endheaders()
        r = c.getresponse()
        return c, r, r.read()

    def addresses(body):
        root = ET.fromstring(body)
        return [a.get("location") for a in root.iter() if a.tag.endswith("}address")]

    results = []

    def case(name, fn):
        try:
            ok, seen = fn()
        except Exception as e:  # an unreadable answer is this case's failure
            ok, seen = False, "%s: %s" % (type(e).__name__, e)
        results.append((name, ok, seen))

    base = "http://127.0.0.1:%d" % port

    def described(path, service, want):
        def run():
            c, r, body = get(path)
            c.close()
            root = ET.fromstring(body)
            names = [s.get("name") for s in root.iter(WSDL_NS + "service")]
            ok = r.status == 200 and r.getheader("Content-Type", "").startswith("text/xml") and \
                names == [service] and addresses(body) == [want, want]
            return ok, "%d %s %s" % (r.status, names, addresses(body))
        return run

    case("rpc/encoded description", described("/?wsdl", "echo", base + "/"))
    case("document/literal description", described("/literal?wsdl", "echoLiteral", base + "/literal"))

    def other_get():
        c, r, body = get("/?other")
        c.close()
        return r.status >= 400 and b"definitions" not in body, "%d" % r.status
    case("GET without ?wsdl refused", other_get)

    def hostile_host():
        host = 'h"<&>--:1'
        c, r, body = get("/?wsdl", host)
        c.close()
        a = addresses(body)
        return a == ["http://" + host + "/"] * 2, str(a)
    case("Host header with XML specials", hostile_host)

    def kept():
        c, r, body = get("/?wsdl")
        c.request("POST", "/", body=b"", headers={"Content-Type": "text/xml"})
        r2 = c.getresponse()
        r2.read()
        c.close()
        return r.status == 200 and r2.status == 500, "%d then %d" % (r.status, r2.status)
    case("kept connection after a GET", kept)
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--client", required=True)
    ap.add_argument("--readme")
    ap.add_argument("--only", help="run only the peers whose name has this text")
    args = ap.parse_args()

    cases = os.path.join(HERE, "cases.json")
    limits = json.load(open(os.path.join(HERE, "limitations.json")))["limitations"]
    work = tempfile.mkdtemp(prefix="quillon-interop-")
    rows = []  # (peer, binding, direction, results, note)

    def want(peer):
        return not args.only or args.only.lower() in peer.lower()

    started = []
    try:
        # The library's server, for every peer client.
        port_file = os.path.join(work, "server.port")
        server = Process([args.server, "-p", "0", "-f", port_file, "-m", "8000000"],
                         os.path.join(work, "server.log"))
        started.append(server)
        port = wait_for_file(port_file)
        url = "http://127.0.0.1:%d/" % port
        if want("http.client"):
            rows.append(("python http.client", "WSDL", "GET ?wsdl -> library server", wsdl_lines(port), ""))
            rows.append(("python http.client", "rpc/encoded SOAP 1.1 multi-reference",
                         "POST -> library server", multiref_lines(port), ""))
            rows.append(("python http.client", "rpc/encoded cyclic lists", "POST -> library server",
                         cycle_lines(port), ""))
        # WSDL readers load the description from the server (URL?wsdl).
        # (peer, style, argv): argv gets the cases, the target and the version.
        clients = []
        if shutil.which("php"):
            clients.append(("PHP SoapClient", "rpc", ["php", os.path.join(HERE, "php_client.php")], url))
            clients.append(("PHP SoapClient", "literal", ["php", os.path.join(HERE, "php_wsdl_client.php")],
                            url + "literal?wsdl"))
            clients.append(("PHP SoapClient (WSDL)", "rpc", ["php", os.path.join(HERE, "php_wsdl_client.php")],
                            url + "?wsdl"))
        if shutil.which("perl"):
            clients.append(("SOAP::Lite", "rpc", ["perl", os.path.join(HERE, "soaplite_client.pl")], url))
        zeep_python = python_with("zeep")
        node_path = node_modules()
        descriptions = (("rpc", url + "?wsdl"), ("literal", url + "literal?wsdl"))
        if zeep_python:
            for style, wsdl in descriptions:
                clients.append(("zeep", style, [zeep_python, os.path.join(HERE, "zeep_client.py")], wsdl))
        if node_path:
            for style, wsdl in descriptions:
                clients.append(("node soap", style, ["node", os.path.join(HERE, "node_client.js")], wsdl))
        for peer, style, argv, target in clients:
            if not want(peer):
                continue
            for version in ("1.1", "1.2"):
                results, note = run_lines(argv + [cases, target, version, style])
                rows.append((peer, "%s SOAP %s" % (STYLES[style], version), "peer client -> library server",
                             results, note))

        # Peer servers, for the library's client. Those that read a WSDL
        # take the description from the library's server.
        described = {}
        for style, path in (("rpc", "/?wsdl"), ("literal", "/literal?wsdl")):
            described[style] = os.path.join(work, "echo_%s.wsdl" % style)
            with open(described[style], "wb") as f:
                c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                c.request("GET", path)
                f.write(c.getresponse().read())
                c.close()
        # (peer, style, argv): "PORT" in argv is a free port given to the
        # peer; without it the peer writes the port it took into the file
        # appended to argv.
        servers = []
        if shutil.which("php"):
            for peer, style, script in (("PHP SoapServer", "rpc", "php_server.php"),
                                        ("PHP SoapServer", "literal", "php_wsdl_server.php"),
                                        ("PHP SoapServer (WSDL)", "rpc", "php_wsdl_rpc_server.php")):
                servers.append((peer, style, ["php", "-S", "127.0.0.1:PORT", os.path.join(HERE, script)]))
        if shutil.which("perl"):
            servers.append(("SOAP::Lite", "rpc", ["perl", os.path.join(HERE, "soaplite_server.pl")]))
        spyne_python = python_with("spyne")
        if spyne_python:
            servers.append(("spyne", "literal", [spyne_python, os.path.join(HERE, "spyne_server.py")]))
        if node_path:
            for style in ("rpc", "literal"):
                servers.append(("node soap", style, ["node", os.path.join(HERE, "node_server.js"),
                                                     described[style], style]))
        for n, (peer, style, argv) in enumerate(servers):
            if not want(peer):
                continue
            log = os.path.join(work, "server-%d.log" % n)
            if any("PORT" in a for a in argv):
                p = free_port()
                proc = Process([a.replace("PORT", str(p)) for a in argv], log, cwd=HERE)
            else:
                pf = os.path.join(work, "server-%d.port" % n)
                proc = Process(argv + [pf], log)
                try:
                    p = wait_for_file(pf)
                except RuntimeError:
                    p = 0
            started.append(proc)
            ok = p and wait_for_port(p)
            for version in ("1.1", "1.2"):
                flags = (["-l"] if style == "literal" else []) + (["-2"] if version == "1.2" else [])
                results, note = library_client_lines([args.client] + flags + ["http://127.0.0.1:%d/" % p]) \
                    if ok else ([], "peer server did not start")
                rows.append((peer, "%s SOAP %s" % (STYLES[style], version), "library client -> peer server",
                             results, note))
            proc.stop()
    finally:
        for p in started:
            p.stop()
    # The library's server stops cleanly on SIGTERM: anything else (a
    # sanitizer's report, a crash) is a failure of the library's.
    server_failure = None
    if server.p.returncode != 0:
        with open(os.path.join(work, "server.log"), encoding="utf-8", errors="replace") as f:
            tail = f.read().strip().splitlines()[-3:]
        server_failure = "library server exited with %d: %s" % (server.p.returncode, " | ".join(tail))

    # Counting, with the peers' own limitations set apart.
    def limitation(peer, binding, direction, name):
        for l in limits:
            bindings = l["binding"] if isinstance(l["binding"], list) else [l["binding"]]
            if l["peer"] == peer and binding in bindings and l["direction"] == direction and \
                    ("*" in l["cases"] or name in l["cases"]):
                return l
        return None

    footnotes = []
    lines = ["| peer | binding | direction | passed | notes |", "|---|---|---|---|---|"]
    failures = []
    for peer, binding, direction, results, note in rows:
        # Only a case that fails as the limitation says is the peer's: one
        # that passes counts, and one that fails otherwise is the library's.
        def excused(r):
            l = limitation(peer, binding, direction, r[0])
            return bool(l) and not r[1] and l.get("expect", "") in r[2]
        theirs = [r for r in results if excused(r)]
        counted = [r for r in results if not excused(r)]
        passed = sum(1 for r in counted if r[1])
        notes = []
        if theirs:
            marks = []
            for r in theirs:
                reason = limitation(peer, binding, direction, r[0])["reason"]
                if reason not in footnotes:
                    footnotes.append(reason)
                mark = "[%d]" % (footnotes.index(reason) + 1)
                if mark not in marks:
                    marks.append(mark)
            notes.append("%d %s the peer cannot do %s" % (len(theirs), "case" if len(theirs) == 1 else "cases",
                                                         " ".join(marks)))
        if note:
            notes.append(note)
        if not results:
            failures.append("%s, %s, %s: no results (%s)" % (peer, binding, direction, note))
        for r in counted:
            if not r[1]:
                failures.append("%s, %s, %s: %s: %s" % (peer, binding, direction, r[0], r[2]))
        lines.append("| %s | %s | %s | %d / %d | %s |" % (peer, binding, direction, passed, len(counted),
                                                           "; ".join(notes)))
    for i, f in enumerate(footnotes):
        lines.append("")
        lines.append("[%d] %s" % (i + 1, f))
    if server_failure:
        failures.append(server_failure)
    table = "\n".join(lines)
    print(table)
    if failures:
        print("\nFailing cases:")
        for f in failures:
            print("  " + f)

    if args.readme:
        text = open(args.readme, encoding="utf-8").read()
        if BEGIN in text and END in text:
            head, rest = text.split(BEGIN, 1)
            _, tail = rest.split(END, 1)
            text = head + BEGIN + "\n" + table + "\n" + END + tail
            open(args.readme, "w", encoding="utf-8").write(text)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
