<?php
// The echo service written with PHP's SOAP extension in WSDL mode, from the
// rpc/encoded description, for `php -S`: the extension reads and writes the
// SOAP-encoded values by the schema's types. Answers in the request's SOAP
// version.

class EchoRpc {
    function echoString($s) { return $s; }
    function echoInteger($i) { return $i; }
    function echoFloat($f) { return $f; }
    function echoStruct($o) { return $o; }
    function echoStringArray($a) { return $a ?? []; }
    function echoBase64($b) { return $b; }
    function echoDate($d) { return $d; }
    // The nodes go back as the objects they were read into: the extension
    // writes an object it meets again as a reference.
    function echoList($l) { return $l; }
    function echoFault($s) { throw new SoapFault('Server', $s); }
}

require __DIR__ . '/php_serve.php';
serve(__DIR__ . '/../../examples/echo_rpc.wsdl', 'EchoRpc');
