// What a web page sends, through both readers of the web port: a message read as valid
// is exactly the text its command is written as (angle 0 to 360); a request head read as
// complete ends in its blank line within the bound, with a target of printable ASCII
// from "/", a session token of its form or none, and a body within its bound.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "httprequest.h"
#include "pagemessage.h"

namespace {

std::string Written(const web::PageMessage& m) {
  switch (m.command) {
    case web::PageCommand::Goto: return "goto " + std::to_string(m.angle);
    case web::PageCommand::Stop: return "stop";
    case web::PageCommand::Left: return "left";
    case web::PageCommand::Right: return "right";
    case web::PageCommand::TakeControl: return "take";
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto message = web::ReadPageMessage(text)) {
    FUZZ_CHECK(Written(*message) == text);
    FUZZ_CHECK(message->angle >= 0 && message->angle <= 360);
  }

  const web::RequestHead head = web::ReadRequestHead(text);
  switch (head.status) {
    case web::HeadStatus::Incomplete:
      FUZZ_CHECK(size < web::kMaxRequestHead);
      break;
    case web::HeadStatus::Complete: {
      FUZZ_CHECK(head.headLength >= 4 && head.headLength <= size);
      FUZZ_CHECK(head.headLength <= web::kMaxRequestHead);
      FUZZ_CHECK(text.substr(head.headLength - 4, 4) == "\r\n\r\n");
      const std::string& target = head.request.target;
      FUZZ_CHECK(!target.empty() && target.size() <= web::kMaxTarget && target[0] == '/');
      for (char c : target) FUZZ_CHECK(c > 0x20 && c < 0x7F);
      const std::string& session = head.request.session;
      FUZZ_CHECK(session.empty() || session.size() == web::kSessionTokenLength);
      for (char c : session) FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
      FUZZ_CHECK(head.request.contentLength <= web::kMaxRequestBody);
      break;
    }
    case web::HeadStatus::Bad:
    case web::HeadStatus::TooLarge: break;
  }
  return 0;
}
