<?php
// The echo service written with PHP's SOAP extension, without WSDL
// (rpc/encoded), for `php -S`. Answers in the request's SOAP version.
const NS = 'urn:quillon:echo';

class Echo_ {
    function echoString($s) { return new SoapVar($s, XSD_STRING); }
    function echoInteger($i) { return new SoapVar($i, XSD_INT); }
    function echoFloat($f) { return new SoapVar($f, XSD_FLOAT); }
    function echoStruct($o) {
        $r = new stdClass();
        $r->varString = new SoapVar($o->varString, XSD_STRING);
        $r->varInt = new SoapVar((int)$o->varInt, XSD_INT);
        $r->varFloat = new SoapVar((float)$o->varFloat, XSD_FLOAT);
        return new SoapVar($r, SOAP_ENC_OBJECT, 'SOAPStruct', NS);
    }
    function echoStringArray($a) {
        $items = array_map(fn($x) => new SoapVar($x, XSD_STRING), $a ?? []);
        return new SoapVar($items, SOAP_ENC_ARRAY, 'ArrayOfstring', NS);
    }
    function echoBase64($b) { return new SoapVar($b, XSD_BASE64BINARY); }
    function echoDate($d) { return new SoapVar($d, XSD_DATETIME); }
    // The nodes inside go back as the objects they were read into: the
    // extension writes an object it meets again as a reference.
    function echoList($l) { return $l === null ? null : new SoapVar($l, SOAP_ENC_OBJECT, 'SOAPList', NS); }
    function echoFault($s) { throw new SoapFault('Server', $s); }
}

require __DIR__ . '/php_serve.php';
serve(null, 'Echo_', ['uri' => NS]);
