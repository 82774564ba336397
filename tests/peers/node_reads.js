// Reads an answer of the library with node's soap client as the store
// service's client would for one port of store.wsdl and prints what the
// call returned:   node node_reads.js <port> < answer
// "accepted N", or "fault <code>|<string>".
'use strict';
const fs = require('fs');
const path = require('path');
const soap = require('soap');

const answer = fs.readFileSync(0, 'utf8');
const port = process.argv[2];
const canned = {request(url, data, callback) {
  callback(null, {statusCode: /Fault>/.test(answer) ? 500 : 200, headers: {}}, answer);
}};
soap.createClientAsync(path.join(__dirname, 'store.wsdl'),
                       {httpClient: canned, forceSoap12Headers: port === 'Document12'})
    .then((client) => new Promise((resolve) => {
      client.StoreService[port].store({records: {item: []}, note: null}, (err, result) => {
        if (err && err.root) {
          const f = err.root.Envelope.Body.Fault;
          const code = f.faultcode || (f.Code && f.Code.Value);
          const text = f.faultstring || (f.Reason && (f.Reason.Text.$value || f.Reason.Text));
          console.log(`fault ${code}|${text}`);
        } else if (err) {
          console.log(`error ${err.message}`);
        } else {
          console.log(`accepted ${result.accepted}`);
        }
        resolve();
      });
    }))
    .catch((e) => { console.log(`error ${e.message}`); });
