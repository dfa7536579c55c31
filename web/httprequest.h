#pragma once
// The head of an HTTP request from a browser, read without Qt: the request line and the
// few headers the web port acts on. Anything that does not have the plain form a browser
// sends (CRLF lines, one Content-Length, no Transfer-Encoding, a target of printable
// ASCII beginning with "/") is refused, never guessed at.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace web {

inline constexpr std::size_t kMaxRequestHead = 4096;  // request line and headers, with the blank line
inline constexpr std::size_t kMaxTarget = 256;
inline constexpr std::size_t kMaxHeaders = 64;
inline constexpr std::size_t kMaxRequestBody = 1024;  // a password, UTF-8, with room to spare
inline constexpr std::string_view kSessionCookie = "sitzung";
inline constexpr std::size_t kSessionTokenLength = 32;  // hexadecimal digits

struct HttpRequest {
  std::string method;
  std::string target;
  std::size_t contentLength = 0;
  std::string session;  // the session cookie's token when it has the token's form, else empty
  std::string host;
  std::string origin;
  bool upgradeWebSocket = false;  // "Upgrade: websocket"
};

enum class HeadStatus {
  Incomplete,  // no blank line yet, and still within kMaxRequestHead
  Complete,
  Bad,       // not the form above
  TooLarge,  // kMaxRequestHead bytes without the end of the head, or a body beyond kMaxRequestBody
};

struct RequestHead {
  HeadStatus status = HeadStatus::Incomplete;
  HttpRequest request;          // filled when Complete; only contentLength for a body too large
  std::size_t headLength = 0;   // bytes of the head with its blank line, when Complete
};

// Reads the head at the start of `received` (what has arrived so far).
RequestHead ReadRequestHead(std::string_view received);

// The Set-Cookie value that hands a page its session: only for this site's own requests
// (SameSite=Strict), never to scripts (HttpOnly), over TLS only when `secure`.
std::string SessionCookieHeader(std::string_view token, bool secure);

}  // namespace web
