#!/usr/bin/env python3
"""Python's zeep as a client of the echo service, through its WSDL.

Usage: zeep_client.py CASES.json WSDL VERSION STYLE
WSDL: the server's description (URL?wsdl); STYLE: rpc (rpc/encoded) or
literal (document/literal). Prints one line per case: name, PASS or FAIL,
and what was seen. The SOAP encoding schema the rpc/encoded description
refers to is read from this folder instead of the network.
"""
import datetime
import json
import os
import struct
import sys

import zeep
import zeep.transports

HERE = os.path.dirname(os.path.abspath(__file__))


class LocalSchemas(zeep.transports.Transport):
    def load(self, url):
        if url.startswith("http://schemas.xmlsoap.org/soap/encoding"):
            with open(os.path.join(HERE, "soap_encoding.xsd"), "rb") as f:
                return f.read()
        return super().load(url)


def expand(c):
    v = c["value"]
    if isinstance(v, str) and v.startswith("@repeat:"):
        _, ch, n = v.split(":")
        return ch * int(n)
    if c["kind"] == "base64":
        if v.startswith("@bytes:"):
            _, a, b = v.split(":")
            return bytes(range(int(a), int(b)))
        return bytes.fromhex(v)
    if c["kind"] == "list":
        return make_list(v)
    if c["kind"] == "date":
        return datetime.datetime.fromtimestamp(v, datetime.timezone.utc)
    return v


def make_list(d):
    """A list of dicts (varInt, next) from its description; None for none."""
    if d is None:
        return None
    nodes = [{"varInt": x, "next": None} for x in d["values"]]
    for a, b in zip(nodes, nodes[1:]):
        a["next"] = b
    if d["back"] is not None:
        nodes[-1]["next"] = nodes[d["back"]]
    return nodes[0]


def list_shape(node):
    """The values of a list and the number of the node its last one points
    back at (None for none); None for no list. At most 100 nodes."""
    seen, values = [], []
    while node is not None and len(values) < 100:
        for i, n in enumerate(seen):
            if n is node:
                return {"values": values, "back": i}
        seen.append(node)
        values.append(node["varInt"])
        node = node["next"]
    return {"values": values, "back": None} if values else None


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def same_float(a, b):
    a, b = f32(float(a)), f32(float(b))
    return a == b or abs(a - b) <= 1e-6 * max(abs(a), abs(b))


def check(c, v, r, literal):
    k = c["kind"]
    if k == "array" and literal:
        # zeep gives the items of the answer's one child, None for none.
        items = r if isinstance(r, list) or r is None else r["item"]
        return list(items or []) == v
    if k == "float":
        return r is not None and same_float(r, v)
    if k == "struct":
        return r is not None and r["varString"] == v["varString"] and r["varInt"] == v["varInt"] \
            and same_float(r["varFloat"], v["varFloat"])
    if k == "array":
        return list(r or []) == v
    if k == "date":
        return r is not None and r.timestamp() == v.timestamp()
    if k == "list":
        return list_shape(r) == list_shape(v)
    return r == v


def show(r):
    t = " ".join(repr(r).split())
    return t if len(t) <= 60 else t[:57] + "..."


def main():
    cases_file, wsdl, version, style = sys.argv[1:5]
    literal = style == "literal"
    cases = json.load(open(cases_file, encoding="utf-8"))["cases"]
    client = zeep.Client(wsdl, transport=LocalSchemas(timeout=10, operation_timeout=30))
    name = "echoLiteralSoap" if literal else "echoSoap"
    binding = "{urn:quillon:echo}%s%s" % (name, "12" if version == "1.2" else "11")
    address = list(client.wsdl.services.values())[0].ports[name + "11Port"].binding_options["address"]
    service = client.create_service(binding, address)
    out = sys.stdout
    for c in cases:
        v = expand(c)
        try:
            r = getattr(service, c["op"])({"item": v} if literal and c["kind"] == "array" else v)
            ok = c["kind"] != "fault" and check(c, v, r, literal)
            seen = list_shape(r) if c["kind"] == "list" else r
            out.write("%s\t%s\t%s\n" % (c["name"], "PASS" if ok else "FAIL", show(seen)))
        except zeep.exceptions.Fault as f:
            ok = c["kind"] == "fault" and f.message == v
            out.write("%s\t%s\tfault: %s\n" % (c["name"], "PASS" if ok else "FAIL", show(f.message)))
        except Exception as e:  # a peer error is this case's failure
            out.write("%s\tFAIL\t%s\n" % (c["name"], show("%s: %s" % (type(e).__name__, e))))
        out.flush()


if __name__ == "__main__":
    main()
