// The echo service written with node's soap package, from the echo WSDL.
// Usage: node node_server.js WSDL PORT_FILE
// Listens on a free loopback port and writes it into PORT_FILE.
'use strict';
const fs = require('fs');
const http = require('http');
const soap = require('soap');

const [wsdlFile, portFile] = process.argv.slice(2);
const echo = (name) => (args) => ({return: args[name]});
const service = {
  echo: {
    echoSoap11Port: {
      echoString: echo('inputString'),
      echoInteger: echo('inputInteger'),
      echoFloat: echo('inputFloat'),
      echoStruct: echo('inputStruct'),
      echoStringArray: echo('inputStringArray'),
      echoBase64: echo('inputBase64'),
      echoDate: echo('inputDate'),
      echoFault: (args) => {
        throw {Fault: {faultcode: 'SOAP-ENV:Server', faultstring: args.inputString}};
      },
    },
  },
};
const server = http.createServer((req, res) => res.end('404'));
server.listen(0, '127.0.0.1', () => {
  soap.listen(server, '/', service, fs.readFileSync(wsdlFile, 'utf8'));
  fs.writeFileSync(portFile + '.tmp', String(server.address().port) + '\n');
  fs.renameSync(portFile + '.tmp', portFile);
});
