// The readers of what a page sends: messages over its WebSocket and request heads.
#include <gtest/gtest.h>

#include <string>

#include "httprequest.h"
#include "pagemessage.h"

namespace {

using web::HeadStatus;
using web::PageCommand;

TEST(PageMessage, TakesExactlyTheFiveFormsAndAnglesFrom0To360) {
  struct Case {
    std::string text;
    bool valid;
    PageCommand command;
    // Zero for commands without an angle. It is compared for them too, so the reader must not
    // leave it unset.
    int angle;
  };
  // Rejected rows carry an empty command and 0, which are not compared. The row with "stop\0"
  // needs its length 5, or the zero byte would be lost and the text would be a valid stop.
  const Case cases[] = {
      {"goto 90", true, PageCommand::Goto, 90},   {"goto 0", true, PageCommand::Goto, 0},
      {"goto 360", true, PageCommand::Goto, 360}, {"stop", true, PageCommand::Stop, 0},
      {"left", true, PageCommand::Left, 0},       {"right", true, PageCommand::Right, 0},
      {"take", true, PageCommand::TakeControl, 0},
      {"goto 361", false, {}, 0},  {"goto -1", false, {}, 0},   {"goto +9", false, {}, 0},
      {"goto 090", false, {}, 0},  {"goto 9.5", false, {}, 0},  {"goto 1e2", false, {}, 0},
      {"goto", false, {}, 0},      {"goto ", false, {}, 0},     {"goto  90", false, {}, 0},
      {"goto 90 ", false, {}, 0},  {"Stop", false, {}, 0},      {"stop\n", false, {}, 0},
      {"", false, {}, 0},          {std::string("stop\0", 5), false, {}, 0},
      {"goto 4294967386", false, {}, 0},  // would wrap to 90 in 32 bits
      {std::string(40, 'x'), false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto message = web::ReadPageMessage(c.text);
    // Fatal on purpose: going on would read a message that is not there. A mismatch therefore also
    // ends the test before the later rows.
    ASSERT_EQ(message.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(message->command, c.command);
    EXPECT_EQ(message->angle, c.angle);
  }
}

// The lines passed in already end in CRLF, so one more CRLF makes the empty line that completes a
// head.
std::string Head(const std::string& lines) { return lines + "\r\n"; }

TEST(RequestHead, ReadsWhatTheServerActsOn) {
  // Header name and value are written "upgrade: WebSocket" to show that case does not matter, and
  // the session stands between two other cookies to show that it is picked out by name.
  const auto head = web::ReadRequestHead(Head(
      "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nupgrade: WebSocket\r\n"
      "Origin: http://127.0.0.1:8080\r\nCookie: a=1; sitzung=0123456789abcdef0123456789abcdef; b=2\r\n"));
  ASSERT_EQ(head.status, HeadStatus::Complete);
  EXPECT_EQ(head.request.method, "GET");
  EXPECT_EQ(head.request.target, "/ws");
  EXPECT_EQ(head.request.host, "127.0.0.1:8080");
  EXPECT_EQ(head.request.origin, "http://127.0.0.1:8080");
  EXPECT_TRUE(head.request.upgradeWebSocket);
  EXPECT_EQ(head.request.session, "0123456789abcdef0123456789abcdef");

  const std::string post = Head("POST /login HTTP/1.1\r\nContent-Length: 6\r\n") + "geheim";
  const auto login = web::ReadRequestHead(post);
  ASSERT_EQ(login.status, HeadStatus::Complete);
  EXPECT_EQ(login.request.contentLength, 6u);
  // headLength counts the empty line too, so it is the index of the first body byte. The 6 bytes
  // from there on are the announced content.
  EXPECT_EQ(post.substr(login.headLength), "geheim");
}

TEST(RequestHead, ASessionCookieOfAnyOtherFormIsNone) {
  // In order: too short, capital hex digits, a longer name that merely ends in "sitzung", and one
  // digit too many. The head stays Complete each time, so such a request counts as one without a
  // session.
  for (const char* cookie : {"sitzung=0123", "sitzung=0123456789ABCDEF0123456789ABCDEF",
                             "xsitzung=0123456789abcdef0123456789abcdef",
                             "sitzung=0123456789abcdef0123456789abcdef0"}) {
    SCOPED_TRACE(cookie);
    const auto head = web::ReadRequestHead(Head(std::string("GET / HTTP/1.1\r\nCookie: ") + cookie + "\r\n"));
    ASSERT_EQ(head.status, HeadStatus::Complete);
    EXPECT_EQ(head.request.session, "");
  }
}

TEST(RequestHead, RefusesWhatIsNotTheFormABrowserSends) {
  struct Case {
    std::string received;
    HeadStatus status;
  };
  // Incomplete means that more bytes are awaited, while Bad and TooLarge are final. Two
  // Content-Length lines are Bad even when they agree. A length of 1025 is TooLarge, but 99999999
  // is Bad. The last row has no end of head, so its size alone decides.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n", HeadStatus::Incomplete},
      {"GET / HTTP/1.1\n\n", HeadStatus::Incomplete},  // bare LF: no end of head, ever
      {Head("GET / HTTP/2.0\r\n"), HeadStatus::Bad},
      {Head("get / HTTP/1.1\r\n"), HeadStatus::Bad},
      {Head("GET http://x/ HTTP/1.1\r\n"), HeadStatus::Bad},
      {Head("GET /a b HTTP/1.1\r\n"), HeadStatus::Bad},
      {Head("GET /\x80 HTTP/1.1\r\n"), HeadStatus::Bad},
      {Head("GET /" + std::string(300, 'a') + " HTTP/1.1\r\n"), HeadStatus::Bad},
      {Head("GET / HTTP/1.1\r\nNo colon\r\n"), HeadStatus::Bad},
      {Head("GET / HTTP/1.1\r\n: empty name\r\n"), HeadStatus::Bad},
      {Head("GET / HTTP/1.1\r\nBad name: x\r\n"), HeadStatus::Bad},
      {Head("GET / HTTP/1.1\r\nX: a\nb\r\n"), HeadStatus::Bad},
      {Head("POST /login HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n"), HeadStatus::Bad},
      {Head("POST /login HTTP/1.1\r\nContent-Length: -1\r\n"), HeadStatus::Bad},
      {Head("POST /login HTTP/1.1\r\nContent-Length: 99999999\r\n"), HeadStatus::Bad},
      {Head("POST /login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n"), HeadStatus::Bad},
      {Head("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n"), HeadStatus::Bad},
      {Head("POST /login HTTP/1.1\r\nContent-Length: 1025\r\n"), HeadStatus::TooLarge},
      {"GET / HTTP/1.1\r\nX: " + std::string(5000, 'a'), HeadStatus::TooLarge},
  };
  for (const Case& c : cases) {
    // Cut to 60 characters, so that a failing row of 5000 bytes does not fill the output.
    SCOPED_TRACE(c.received.substr(0, 60));
    EXPECT_EQ(web::ReadRequestHead(c.received).status, c.status);
  }
  std::string many = "GET / HTTP/1.1\r\n";
  // 65 lines of 6 bytes make 390 bytes, far below the 5000 that count as TooLarge above, so it is
  // not the size that gets this head refused.
  for (int i = 0; i < 65; ++i) many += "X: 1\r\n";
  EXPECT_EQ(web::ReadRequestHead(many + "\r\n").status, HeadStatus::Bad);
}

// A browser generally returns a Secure cookie over HTTPS only. On the plain port the attribute has
// to be left out, or the session would be lost after the login.
TEST(SessionCookie, IsHttpOnlyStrictAndSecureUnderTls) {
  EXPECT_EQ(web::SessionCookieHeader("ab", false), "sitzung=ab; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(web::SessionCookieHeader("ab", true),
            "sitzung=ab; Path=/; HttpOnly; SameSite=Strict; Secure");
}

}  // namespace
