#pragma once
// Numbers as the rotator protocol writes them, read and written without the C locale
// (the host runs with the user's locale, where printf would write a decimal comma).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rotator {

// A decimal number as clients send it: optional sign, digits with "." or "," as the
// decimal mark, optional exponent ("1e1", "5.5e-1", "90,5", "-0"). The whole token must
// be the number; nan, inf, hexadecimal and trailing letters are refused (nullopt), and
// so is a value beyond 1e9, which no shaft angle comes near.
std::optional<double> ReadDecimal(std::string_view token);

// A plain decimal integer with optional sign, the whole token; nullopt otherwise.
std::optional<std::int32_t> ReadInteger(std::string_view token);

// Whole degrees as "%.2f" and "%f" write them: 90 -> "90.00", -180 -> "-180.000000".
std::string TwoDecimals(std::int32_t degrees);
std::string SixDecimals(std::int32_t degrees);

}  // namespace rotator
