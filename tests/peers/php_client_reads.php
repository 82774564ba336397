<?php
// Reads an answer of the library with PHP's SoapClient as the store
// service's client would for one port of a WSDL of this folder and prints
// what the call returned:   php php_client_reads.php <wsdl> <port> < answer
// "accepted N", or "fault <code>|<string>".
ini_set('soap.wsdl_cache_enabled', '0');
[$self, $wsdl, $port] = $argv;
$doc = file_get_contents(__DIR__ . "/$wsdl");
$doc = preg_replace('#<port name="(?!' . $port . '")[^"]*".*?</port>\s*#s', '', $doc);
$tmp = tempnam(sys_get_temp_dir(), 'wsdl');
file_put_contents($tmp, $doc);

class Canned extends SoapClient {
    public $answer;
    public function __doRequest($request, $location, $action, $version, $oneWay = false): ?string {
        return $this->answer;
    }
}

$version = str_ends_with($port, '12') ? SOAP_1_2 : SOAP_1_1;
$client = new Canned($tmp, ['soap_version' => $version, 'cache_wsdl' => WSDL_CACHE_NONE]);
$client->answer = file_get_contents('php://stdin');
unlink($tmp);
try {
    $result = str_starts_with($port, 'Document')
        ? $client->store(['records' => ['item' => []], 'note' => null])
        : $client->store([], 'n');
    print 'accepted ' . (is_object($result) ? $result->accepted : $result) . "\n";
} catch (SoapFault $f) {
    print "fault $f->faultcode|$f->faultstring\n";
}
