#pragma once
// The one integer reader of both programs, and rounding with ties to even.
#include <cstdint>
#include <string_view>

struct IntText {
  bool valid;          // the whole text has the integer text form
  std::int32_t value;  // the number; for an invalid text, that of the digits read before the
                       // first rejected character, without the sign (0 when none was read)
};

// Accepts leading blanks, then "+"/"-" and decimal digits in the 32-bit range, or a
// hexadecimal mark ("$", "x", "X", "0x", "0X") and hex digits, at most eight significant,
// taken as a two's-complement pattern. Nothing may follow the digits.
IntText ReadIntText(std::string_view text);

// Nearest integer, ties to the even neighbour (2.5 -> 2, 3.5 -> 4); saturates at the
// limits of int32 and gives 0 for NaN.
std::int32_t RoundEven(double x);
