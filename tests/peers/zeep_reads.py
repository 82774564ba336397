"""Reads an answer of the library with Python zeep as the store service's
client would for one port of store.wsdl and prints what the call returned:
    python3 zeep_reads.py <port> < answer
"accepted N", or "fault <code>|<message>"."""
import os
import sys

import requests
from zeep import Client
from zeep.exceptions import Fault
from zeep.transports import Transport

answer = sys.stdin.buffer.read()


class Canned(Transport):
    def post_xml(self, address, envelope, headers):
        r = requests.Response()
        r.status_code = 500 if b"Fault>" in answer else 200
        r._content = answer
        r.headers["Content-Type"] = "text/xml; charset=utf-8"
        return r


client = Client(os.path.join(os.path.dirname(os.path.abspath(__file__)), "store.wsdl"),
                transport=Canned())
service = client.bind("StoreService", sys.argv[1])
try:
    print("accepted", service.store(records={"item": []}, note=None))
except Fault as f:
    print("fault %s|%s" % (f.code, f.message))
