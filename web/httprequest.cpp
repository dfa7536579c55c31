/*
 * Turns the bytes a connection has received so far into a checked request head, and builds the
 * cookie that later brings a session back. ReadRequestHead looks for the blank line, gives the
 * first line to ReadRequestLine and walks the header lines with the small helpers above it.
 * Nothing is kept between calls, so the caller calls again with the longer buffer while the status
 * is Incomplete. Fields gather in a local request that reaches the result only when the whole head
 * has passed.
 */
#include "httprequest.h"

#include <algorithm>
#include <cctype>

namespace web {
namespace {

// The cast matters: isalnum is undefined for a negative char, which a byte from 0x80 up can be.
bool IsTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (std::size_t at = 0; at + needle.size() <= haystack.size(); ++at)
    if (EqualsNoCase(haystack.substr(at, needle.size()), needle)) return true;
  return false;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Upper-case digits do not count, which fits the lower-case hexadecimal that the web server
// issues.
bool IsSessionToken(std::string_view s) {
  return s.size() == kSessionTokenLength && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The session token from a Cookie header ("a=1; sitzung=...; b=2"); empty if none has its form.
std::string SessionFromCookies(std::string_view cookies) {
  while (!cookies.empty()) {
    const std::size_t end = cookies.find(';');
    const std::string_view pair = Trim(cookies.substr(0, end));
    const std::size_t eq = pair.find('=');
    // A cookie of the right name without the token's form is passed over, so a well-formed one
    // further on still counts.
    if (eq != std::string_view::npos && pair.substr(0, eq) == kSessionCookie &&
        IsSessionToken(pair.substr(eq + 1)))
      return std::string(pair.substr(eq + 1));
    if (end == std::string_view::npos) break;
    cookies.remove_prefix(end + 1);
  }
  return {};
}

// Example: in "GET /ws HTTP/1.1" the blanks are at 3 and 7, so the target is the three characters
// from 4. A third blank would end up in the version and fail its comparison. The request is
// written only after every check.
bool ReadRequestLine(std::string_view line, HttpRequest& request) {
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos || first == 0 || first > 8) return false;
  const std::string_view method = line.substr(0, first);
  if (!std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    return false;
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view target = line.substr(first + 1, second - first - 1);
  if (target.empty() || target.size() > kMaxTarget || target.front() != '/') return false;
  if (!std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7F; }))
    return false;
  const std::string_view version = line.substr(second + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  request.method = method;
  request.target = target;
  return true;
}

bool ReadContentLength(std::string_view value, std::size_t& length) {
  // Seven digits give at most 9999999, so the sum below cannot overflow. Leading zeros count
  // towards the seven.
  if (value.empty() || value.size() > 7) return false;  // anything longer is too large anyway
  if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  length = 0;
  for (char c : value) length = length * 10 + std::size_t(c - '0');
  return true;
}

}  // namespace

RequestHead ReadRequestHead(std::string_view received) {
  RequestHead head;
  // The blank line must lie wholly within the first kMaxRequestHead bytes, however much has
  // arrived.
  const std::size_t end = received.substr(0, kMaxRequestHead).find("\r\n\r\n");
  if (end == std::string_view::npos) {
    head.status = received.size() >= kMaxRequestHead ? HeadStatus::TooLarge : HeadStatus::Incomplete;
    return head;
  }
  // Set ahead of the parsing, so that each early return below reports Bad.
  head.status = HeadStatus::Bad;
  // Keeping the last CRLF means that the searches below always find a line end. "GET / HTTP/1.1"
  // with no headers has end = 14; rest is 16 bytes, and empty after the request line.
  std::string_view rest = received.substr(0, end + 2);  // each line with its CRLF
  std::size_t lineEnd = rest.find("\r\n");
  HttpRequest request;
  if (!ReadRequestLine(rest.substr(0, lineEnd), request)) return head;
  rest.remove_prefix(lineEnd + 2);
  bool haveLength = false;
  std::size_t headers = 0;
  while (!rest.empty()) {
    lineEnd = rest.find("\r\n");
    const std::string_view line = rest.substr(0, lineEnd);
    rest.remove_prefix(lineEnd + 2);
    if (++headers > kMaxHeaders) return head;
    // The line ends at the first CRLF, so this catches a CR or LF standing alone.
    if (line.find('\n') != std::string_view::npos || line.find('\r') != std::string_view::npos)
      return head;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return head;
    const std::string_view name = line.substr(0, colon);
    // This also refuses a blank before the colon and a folded line, which begins with a blank or
    // tab.
    if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return head;
    const std::string_view value = Trim(line.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }))
      return head;
    if (EqualsNoCase(name, "Content-Length")) {
      // A second Content-Length is refused even when it repeats the same number, so the body has
      // one length only.
      if (haveLength || !ReadContentLength(value, request.contentLength)) return head;
      haveLength = true;
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
      return head;  // a body only with its length: nothing here sends more than a password
    } else if (EqualsNoCase(name, "Cookie")) {
      if (request.session.empty()) request.session = SessionFromCookies(value);
    } else if (EqualsNoCase(name, "Host")) {
      if (!request.host.empty()) return head;
      request.host = value;
    } else if (EqualsNoCase(name, "Origin")) {
      if (!request.origin.empty()) return head;
      request.origin = value;
    } else if (EqualsNoCase(name, "Upgrade")) {
      request.upgradeWebSocket = ContainsNoCase(value, "websocket");
    }
  }
  if (request.contentLength > kMaxRequestBody) {
    head.status = HeadStatus::TooLarge;
    head.request.contentLength = request.contentLength;  // tells a large body from a large head
    return head;
  }
  head.status = HeadStatus::Complete;
  head.request = std::move(request);
  // The four bytes of the blank line count too: end = 14 gives 18, the offset at which a body
  // begins.
  head.headLength = end + 4;
  return head;
}

// The token goes in as it is, so it must hold no ";". Path=/ makes the browser send the cookie
// with /ws as well as with the page itself.
std::string SessionCookieHeader(std::string_view token, bool secure) {
  std::string header = std::string(kSessionCookie) + "=" + std::string(token) +
                       "; Path=/; HttpOnly; SameSite=Strict";
  if (secure) header += "; Secure";
  return header;
}

}  // namespace web
