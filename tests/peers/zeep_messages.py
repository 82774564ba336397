"""Requests written by Python zeep for the store service, one per binding."""
import datetime
import os
import sys

from lxml import etree
from zeep import Client
from zeep.transports import Transport

here = os.path.dirname(os.path.abspath(__file__))
out = sys.argv[1]

stamp1 = datetime.datetime(2026, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc)
stamp2 = datetime.datetime(1970, 1, 1, 0, 0, 0, tzinfo=datetime.timezone.utc)
r1 = {"name": "alpha & <beta>", "count": 7, "weight": 266833.53549439867, "stamp": stamp1}
r2 = {"name": "gamma \u00e9\u4e2d", "count": -2147483648, "weight": 0.1, "stamp": stamp2}

client = Client(os.path.join(here, "store.wsdl"), transport=Transport(timeout=1))
# The document note is nillable and nil; the rpc part is a text.
for port, name, note in (("Document11", "document11", None), ("Document12", "document12", None),
                         ("RpcLiteral11", "rpcliteral11", "n")):
    service = client.bind("StoreService", port)
    message = client.create_message(service, "store", records={"item": [r1, r2]}, note=note)
    with open(os.path.join(out, "zeep-%s-request.xml" % name), "wb") as f:
        f.write(etree.tostring(message, xml_declaration=True, encoding="utf-8"))
