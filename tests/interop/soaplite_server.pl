#!/usr/bin/perl
# The echo service written with SOAP::Lite, on its own HTTP daemon
# (rpc/encoded). Usage: perl soaplite_server.pl PORT_FILE
# Listens on a free loopback port and writes it into PORT_FILE.
use strict;
use warnings;
use SOAP::Transport::HTTP;

package Echo;
sub echoString { shift; return SOAP::Data->name(return => $_[0])->type('string'); }
sub echoInteger { shift; return SOAP::Data->name(return => $_[0])->type('int'); }
sub echoFloat { shift; return SOAP::Data->name(return => $_[0])->type('float'); }
sub echoStruct {
    shift;
    my $s = $_[0];
    return SOAP::Data->name(return => \SOAP::Data->value(
        SOAP::Data->name(varString => $s->{varString})->type('string'),
        SOAP::Data->name(varInt => $s->{varInt})->type('int'),
        SOAP::Data->name(varFloat => $s->{varFloat})->type('float'),
    ))->type('qe:SOAPStruct')->attr({'xmlns:qe' => 'urn:quillon:echo'});
}
sub echoStringArray {
    shift;
    my $a = $_[0] // [];
    return SOAP::Data->name(return => [map { SOAP::Data->type(string => $_) } @$a])->type('SOAP-ENC:Array');
}
sub echoBase64 { shift; return SOAP::Data->name(return => $_[0])->type('base64Binary'); }
sub echoDate { shift; return SOAP::Data->name(return => $_[0])->type('dateTime'); }
sub echoList {
    shift;
    my $l = $_[0];
    my $r = SOAP::Data->name('return')->type('qe:SOAPList')->attr({'xmlns:qe' => 'urn:quillon:echo'});
    return defined $l ? $r->value($l) : $r->value(undef);
}
sub echoFault { shift; die SOAP::Fault->faultcode('Server')->faultstring($_[0]); }

package main;
my $port_file = shift @ARGV;
my $daemon = SOAP::Transport::HTTP::Daemon->new(LocalAddr => '127.0.0.1', LocalPort => 0, ReuseAddr => 1)
    ->dispatch_with({'urn:quillon:echo' => 'Echo'})->dispatch_to('Echo');
$daemon->serializer->ns('urn:quillon:echo', 'ns');
# The nodes of a list are read into hashes of the class SOAPList; written
# back, their type is in the service's namespace, not SOAP::Lite's own.
$daemon->serializer->maptype({SOAPList => 'urn:quillon:echo'});
open(my $fh, '>', "$port_file.tmp") or die $!;
print $fh $daemon->sockport, "\n";
close $fh;
rename("$port_file.tmp", $port_file);
$daemon->handle;
