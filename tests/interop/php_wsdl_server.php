<?php
// The echo service written with PHP's SOAP extension in WSDL mode, from the
// document/literal description, for `php -S`: the extension reads and
// writes the messages by the schema. Answers in the request's SOAP version.

class EchoLiteral {
    private static function echo_($value) { return ['return' => $value]; }
    function echoString($p) { return self::echo_($p->inputString); }
    function echoInteger($p) { return self::echo_($p->inputInteger); }
    function echoFloat($p) { return self::echo_($p->inputFloat); }
    function echoStruct($p) { return self::echo_($p->inputStruct); }
    function echoStringArray($p) {
        // A sequence of one item comes as the item itself, of none as nothing.
        $items = isset($p->inputStringArray->item) ? $p->inputStringArray->item : [];
        return self::echo_(['item' => is_array($items) ? $items : [$items]]);
    }
    function echoBase64($p) { return self::echo_($p->inputBase64); }
    function echoDate($p) { return self::echo_($p->inputDate); }
    function echoList($p) { return self::echo_($p->inputList ?? null); }
    function echoFault($p) { throw new SoapFault('Server', $p->inputString); }
}

ini_set('soap.wsdl_cache_enabled', '0');
$body = file_get_contents('php://input');
$type = $_SERVER['CONTENT_TYPE'] ?? '';
$version = stripos($type, 'application/soap+xml') !== false ? SOAP_1_2 : SOAP_1_1;
$server = new SoapServer(__DIR__ . '/../../examples/echo_literal.wsdl',
                         ['soap_version' => $version, 'cache_wsdl' => WSDL_CACHE_NONE]);
$server->setClass('EchoLiteral');
$server->handle($body);
