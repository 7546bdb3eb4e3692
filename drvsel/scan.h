// Small scanners with the rules of the scanf conversions the command line and
// the driver list are written for, but without their undefined behaviour on
// overflow: a number too big for its type saturates instead of wrapping.
#pragma once

namespace drvsel {

// Like "%d": skips blanks, takes an optional sign and at least one decimal
// digit. Advances p past the number. Saturates at +/- 2^62.
bool scanDecimal(const char*& p, long long& value);

// Like "%x": skips blanks, takes an optional sign, an optional 0x and at least
// one hexadecimal digit. A negative number, or one above 2^62, gives 2^62.
bool scanHex(const char*& p, unsigned long long& value);

// Like "%[ ... ]" with up to `maxDigits` hex digits (the "%02x" conversion):
// skips blanks, optional 0x is not taken; false without a digit.
bool scanHexDigits(const char*& p, int maxDigits, unsigned& value);

// True when only blanks are left (a trailing "%s" would find nothing).
bool onlyBlanksLeft(const char* p);

// Matches a literal format text the way scanf does: a blank in the literal
// matches any run of blanks (none included), other characters match exactly.
bool matchLiteral(const char*& p, const char* literal);

}  // namespace drvsel
