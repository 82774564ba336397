#!/usr/bin/perl
# Requests, answers and faults written by Perl SOAP::Lite for the store
# service: SOAP 1.1 and 1.2, SOAP-encoded (its only style), with a record
# shared by two array items.
use strict;
use warnings;
use utf8;
use SOAP::Lite;

my $out = shift or die "usage: $0 <folder>\n";
my $ns = 'urn:quillon:example';

sub record {
    my ($name, $count, $weight, $stamp) = @_;
    # Perl writes its numbers with 15 digits; the double goes as its text.
    return SOAP::Data->type('ex:Record')->value(
        \SOAP::Data->value(
            SOAP::Data->name(name => $name)->type('string'),
            SOAP::Data->name(count => $count)->type('int'),
            SOAP::Data->name(weight => $weight)->type('double'),
            SOAP::Data->name(stamp => $stamp)->type('dateTime')));
}

sub write_file {
    my ($file, $text) = @_;
    open(my $f, '>:raw', "$out/$file") or die "$file: $!";
    utf8::encode($text) if utf8::is_utf8($text);
    print $f $text;
    close $f;
}

for my $version ('1.1', '1.2') {
    my $tag = $version eq '1.1' ? '11' : '12';
    # The version is global: it chooses the envelope and encoding namespaces.
    SOAP::Lite->soapversion($version);
    my $r1 = record('alpha & <beta>', 7, '266833.53549439867', '2026-01-02T03:04:05Z');
    my $r2 = record("gamma \x{e9}\x{4e2d}", -2147483648, '0.1', '1970-01-01T00:00:00Z');
    my $serializer = SOAP::Serializer->new;
    $serializer->soapversion($version);
    $serializer->register_ns($ns, 'ex');
    my $request = $serializer->envelope(
        method => SOAP::Data->name('store')->uri($ns),
        SOAP::Data->name(records => [$r1, $r2, $r1]),
        SOAP::Data->name(note => 'n')->type('string'));
    write_file("soaplite-encoded$tag-request.xml", $request);

    $serializer = SOAP::Serializer->new;
    $serializer->soapversion($version);
    write_file("soaplite-encoded$tag-response.xml",
               $serializer->envelope(response => SOAP::Data->name('storeResponse')->uri($ns),
                                     SOAP::Data->name(accepted => 2)->type('int')));
    $serializer = SOAP::Serializer->new;
    $serializer->soapversion($version);
    write_file("soaplite-encoded$tag-fault.xml",
               $serializer->envelope(fault => ($version eq '1.1' ? 'Client.Authentication'
                                                                 : 'Sender'),
                                     'bad token'));
}
