<?php
// How the PHP echo servers answer one request under `php -S`: in the SOAP
// version of the request (by its content type), with the class's methods
// as the operations, by the description given (null: without WSDL, with
// the options).
function serve($wsdl, $class, $options = []) {
    ini_set('soap.wsdl_cache_enabled', '0');
    $type = $_SERVER['CONTENT_TYPE'] ?? '';
    $version = stripos($type, 'application/soap+xml') !== false ? SOAP_1_2 : SOAP_1_1;
    $server = new SoapServer($wsdl, $options + ['soap_version' => $version, 'cache_wsdl' => WSDL_CACHE_NONE]);
    $server->setClass($class);
    $server->handle(file_get_contents('php://input'));
}
