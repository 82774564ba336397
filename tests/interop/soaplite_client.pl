#!/usr/bin/perl
# Perl's SOAP::Lite as a client of the echo service (rpc/encoded).
# Usage: perl soaplite_client.pl CASES.json URL VERSION
# Prints one line per case: name, PASS or FAIL, and what was seen.
use strict;
use warnings;
use utf8;
use JSON::PP;
use MIME::Base64;
use POSIX qw(strftime);
use Scalar::Util;
use SOAP::Lite;

my ($cases_file, $url, $version) = @ARGV;
open(my $fh, '<:raw', $cases_file) or die "$cases_file: $!";
my $cases = JSON::PP->new->utf8->decode(do { local $/; <$fh> })->{cases};
binmode(STDOUT, ':utf8');
my $ns = 'urn:quillon:echo';

# The version is set on the class: set on an object, SOAP::Lite 1.27 writes
# its first SOAP 1.2 envelope without the envelope namespace.
SOAP::Lite->soapversion($version);
my $soap = SOAP::Lite->new;
$soap->proxy($url, timeout => 10);
$soap->default_ns($ns);
$soap->on_action(sub { '""' });
$soap->on_fault(sub { my ($s, $r) = @_; return $r; });

# A list of hashes (varInt, next) from its description; undef for none.
sub make_list {
    my ($d) = @_;
    return undef unless defined $d;
    my @nodes = map { {varInt => $_, next => undef} } @{$d->{values}};
    $nodes[$_]{next} = $nodes[$_ + 1] for 0 .. $#nodes - 1;
    $nodes[-1]{next} = $nodes[$d->{back}] if defined $d->{back};
    return $nodes[0];
}

# The values of a list and the number of the node its last one points back
# at ('-' for none), as text; at most 100 nodes are walked.
sub list_shape {
    my ($l) = @_;
    my (%seen, @values);
    for (; ref $l eq 'HASH' || (ref $l && UNIVERSAL::isa($l, 'HASH')); $l = $l->{next}) {
        my $at = $seen{Scalar::Util::refaddr($l)};
        return join(' ', @values) . " >$at" if defined $at;
        last if @values >= 100;
        $seen{Scalar::Util::refaddr($l)} = scalar @values;
        push @values, $l->{varInt} // 'undef';
    }
    return @values ? join(' ', @values) . ' .' : 'nil';
}

sub expand {
    my ($c) = @_;
    my $v = $c->{value};
    return make_list($v) if $c->{kind} eq 'list';
    return $v unless defined $v && !ref $v;
    return $1 x $2 if $v =~ /^\@repeat:(.):(\d+)$/;
    if ($c->{kind} eq 'base64') {
        return join('', map { chr } $1 .. $2 - 1) if $v =~ /^\@bytes:(\d+):(\d+)$/;
        return pack('H*', $v);
    }
    return $v;
}

sub float32 { return unpack('f', pack('f', $_[0])); }
sub same_float {
    my ($a, $b) = map { float32($_) } @_;
    return 1 if $a == $b;
    my $m = abs($a) > abs($b) ? abs($a) : abs($b);
    return abs($a - $b) <= 1e-6 * $m;
}

sub param {
    my ($c, $v) = @_;
    my $k = $c->{kind};
    my $p = $c->{param};
    return SOAP::Data->name($p => $v)->type('int') if $k eq 'int';
    return SOAP::Data->name($p => $v)->type('float') if $k eq 'float';
    return SOAP::Data->name($p => $v)->type('base64Binary') if $k eq 'base64';
    return SOAP::Data->name($p => strftime('%Y-%m-%dT%H:%M:%SZ', gmtime($v)))->type('dateTime')
        if $k eq 'date';
    if ($k eq 'list') {
        # The nodes inside go as plain hashes: SOAP::Lite writes a hash it
        # meets again as a reference to the first one.
        return SOAP::Data->name($p)->type('qe:SOAPList')->attr({'xmlns:qe' => $ns})->value(undef)
            unless defined $v;
        return SOAP::Data->name($p => $v)->type('qe:SOAPList')->attr({'xmlns:qe' => $ns});
    }
    if ($k eq 'struct') {
        return SOAP::Data->name($p => \SOAP::Data->value(
            SOAP::Data->name(varString => $v->{varString})->type('string'),
            SOAP::Data->name(varInt => $v->{varInt})->type('int'),
            SOAP::Data->name(varFloat => $v->{varFloat})->type('float'),
        ))->type('qe:SOAPStruct')->attr({'xmlns:qe' => $ns});
    }
    if ($k eq 'array') {
        return SOAP::Data->name($p => [map { SOAP::Data->type(string => $_) } @$v])
            ->type('SOAP-ENC:Array');
    }
    return SOAP::Data->name($p)->type('string')->value(undef) unless defined $v;
    return SOAP::Data->name($p => $v)->type('string');
}

sub check {
    my ($c, $v, $r) = @_;
    my $k = $c->{kind};
    return list_shape($r) eq list_shape($v) if $k eq 'list';
    return 0 if $k ne 'string' && !defined $r && !($k eq 'array' && !@$v);
    return !defined $r if $k eq 'string' && !defined $v;
    return defined $r && $r eq $v if $k eq 'string' || $k eq 'base64';
    return $r == $v if $k eq 'int';
    return same_float($r, $v) if $k eq 'float';
    if ($k eq 'struct') {
        return ref $r eq 'HASH' && $r->{varString} eq $v->{varString} &&
               $r->{varInt} == $v->{varInt} && same_float($r->{varFloat}, $v->{varFloat});
    }
    if ($k eq 'array') {
        return 1 if !@$v && (!defined $r || (ref $r eq 'ARRAY' && !@$r) || $r eq '');
        return ref $r eq 'ARRAY' && join("\0", @$r) eq join("\0", @$v) && @$r == @$v;
    }
    if ($k eq 'date') {
        return 0 unless $r =~ /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(?:\.\d+)?(Z|([+-])(\d\d):(\d\d))$/;
        require Time::Local;
        my $t = Time::Local::timegm($6, $5, $4, $3, $2 - 1, $1);
        $t -= ($8 eq '-' ? -1 : 1) * ($9 * 3600 + $10 * 60) if $7 ne 'Z';
        return $t == $v;
    }
    return 0;
}

sub show {
    my ($r) = @_;
    my $t = !defined $r ? 'undef' : ref $r eq 'HASH' ? '{' . join(', ', map { "$_=$r->{$_}" } sort keys %$r) . '}'
          : ref $r eq 'ARRAY' ? '[' . join(', ', @$r) . ']' : "$r";
    $t =~ s/\s+/ /g;
    $t =~ s/[^\x20-\x{10FFFF}]/?/g;
    return length($t) > 60 ? substr($t, 0, 57) . '...' : $t;
}

for my $c (@$cases) {
    my $v = expand($c);
    my $som = eval { $soap->call(SOAP::Data->name($c->{op})->uri($ns) => param($c, $v)) };
    if (!$som || !ref $som) {
        my $e = $@ || 'no answer';
        $e =~ s/\s+/ /g;
        print "$c->{name}\tFAIL\t", substr($e, 0, 60), "\n";
        next;
    }
    if ($som->fault) {
        # SOAP 1.2 faults carry their code and text in Code/Value and Reason/Text.
        my $code = $som->faultcode // $som->valueof('//Fault/Code/Value') // '';
        my $text = $som->faultstring // $som->valueof('//Fault/Reason/Text') // '';
        my $ok = $c->{kind} eq 'fault' && $text eq $v;
        print "$c->{name}\t", ($ok ? 'PASS' : 'FAIL'), "\tfault: ", show("$code $text"), "\n";
        next;
    }
    my $r = $som->result;
    my $ok = $c->{kind} ne 'fault' && check($c, $v, $r);
    print "$c->{name}\t", ($ok ? 'PASS' : 'FAIL'), "\t", ($c->{kind} eq 'list' ? list_shape($r) : show($r)), "\n";
}
