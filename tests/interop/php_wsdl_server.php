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

require __DIR__ . '/php_serve.php';
serve(__DIR__ . '/../../examples/echo_literal.wsdl', 'EchoLiteral');
