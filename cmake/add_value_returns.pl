#!/usr/bin/perl
# A method that returns a structure is declared as `T* Method(T* RetVal, ...)`, the only form in which these compilers
# call it as Windows does. Windows source expects `T Method(...)`, so this filter adds that form as an inline overload.
use strict;
use warnings;

sub with_overload {
    my ($declaration, $type, $method, $parameters) = @_;
    my $arguments = join '', map { ", $_" } $parameters =~ /(\w+)\s*(?:,|$)/g;
    return "$declaration\n        $type $method($parameters) { $type result; return *$method(&result$arguments); }";
}

local $/;
print <> =~ s/(virtual (\w+) \*STDMETHODCALLTYPE (\w+)\(\s*\2 \* RetVal,?([^;]*)\) = 0;)/with_overload("$1", "$2", "$3", "$4")/ger;
