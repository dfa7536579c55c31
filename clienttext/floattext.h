#pragma once
// The strict floating-point reader of the target field.
#include <optional>
#include <string_view>

// Accepts leading blanks, an optional sign, a mantissa of digits with at most one ".",
// then optionally "E"/"e", an optional sign and one or more digits; nothing may follow.
// A mantissa that is only "." or is missing before an exponent reads as 0. Returns
// nothing for any other text (empty, blanks and a sign alone, trailing characters) and
// for a value too large for a double (one too small reads as 0).
std::optional<double> ReadFloatText(std::string_view text);
