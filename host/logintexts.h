#pragma once
// The answers to a password attempt on the client port, byte for byte as the client
// expects them.
#include <string_view>

namespace login {

inline constexpr std::string_view kAccessGranted = "ok, Zugang erlaubt";
inline constexpr std::string_view kAccessDenied = "kein Zugang erlaubt";

}  // namespace login
