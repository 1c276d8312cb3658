// The Feishu adapter's core on its own: the de-duplication window, reading message
// events, frames and webhook bodies, and the open-API requests and replies.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hornpost/shared.hpp"
#include "log_recorder.hpp"
#include "hornpost/event.hpp"
#include "hornpost/inbound.hpp"
#include "hornpost/openapi.hpp"

using namespace corvane::hornpost;
using corvane::net::Response;

namespace {

using corvane::chat::Recorder;

// The default sender's user_id, u_1, differs from the cli_app that the tests pass as the app's own
// id, so these events are not taken for the bot's own messages.
Json event_with(Json message, Json sender_id = Json{{"user_id", "u_1"}, {"union_id", "on_1"}}) {
  return Json{{"sender", {{"sender_id", std::move(sender_id)}}}, {"message", std::move(message)}};
}

// The platform sends content as a string that itself holds JSON, hence the dump to text instead of
// a nested object.
std::string text_content(const std::string& text) { return Json{{"text", text}}.dump(); }

// The Response converts to a Reply on return. A Reply can also be made from a net::Error, which is
// how the token test plays a failed connection.
Reply answer(int status, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// --- de-duplication ------------------------------------------------------------------

TEST(Dedup, KeepsIdsUntilAMarkPurgesThemPastTheWindow) {
  EventDedup d;
  // An empty id is not stored, so events without an id can never count as duplicates of each
  // other.
  d.mark("", 0, 0);
  EXPECT_EQ(d.size(), 0u);
  EXPECT_FALSE(d.is_duplicate(""));

  // A present-day time in seconds. A double still holds the half second used below exactly at this
  // size, so the 300 s edge is tested without rounding.
  const double t = 1'700'000'000.0;
  d.mark("a", t, t);
  EXPECT_TRUE(d.is_duplicate("a"));  // at t + 100, t + 400: no purge without a mark
  d.mark("b", t + 300, t + 300);     // exactly 300 s old stays
  EXPECT_TRUE(d.is_duplicate("a"));
  d.mark("c", t + 300.5, t + 300.5);  // 300.5 s old goes
  EXPECT_FALSE(d.is_duplicate("a"));
  EXPECT_TRUE(d.is_duplicate("b"));

  d.mark("b", t + 900, t + 900);  // a new mark moves the id and purges the rest
  // At t + 900 the entry c is 599.5 s old and goes, while b survives because its own time was just
  // renewed.
  EXPECT_EQ(d.entries(), (std::vector<std::pair<std::string, double>>{{"b", t + 900}}));
  d.forget("b");
  EXPECT_FALSE(d.is_duplicate("b"));
}

// At 5200 the entry late is 200 s old and early is 4200 s old, though early was added after it. A
// purge that walked from the oldest insertion and stopped at the first fresh entry would keep
// early. Marking early at 1000 must not drop late either, whose time then lies ahead of the clock.
TEST(Dedup, AClockThatWentBackPurgesByAgeNotOrder) {
  EventDedup d;
  d.mark("late", 5000, 5000);
  d.mark("early", 1000, 1000);  // the clock was set back
  d.mark("now", 5200, 5200);
  EXPECT_FALSE(d.is_duplicate("early"));
  EXPECT_TRUE(d.is_duplicate("late"));
}

// --- message events ---------------------------------------------------------------------

struct EventCase {
  // Becomes the test's suffix through the lambda at the end of the case list, so it must be unique
  // and hold just letters, digits and underscores.
  const char* name;
  Json event;
  EventReading::Kind kind;
  // The expected text for a delivered event, otherwise the expected detail. An empty string in a
  // case that is not delivered means the detail is not compared.
  std::string text_or_detail;
};

class MessageEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(MessageEvents, ReadLikeThePlatformSendsThem) {
  const EventCase& c = GetParam();
  const EventReading r = read_message_event(c.event, Json("cli_app"));
  ASSERT_EQ(r.kind, c.kind) << r.detail;
  if (r.kind == EventReading::Kind::deliver) {
    EXPECT_EQ(r.fields.text, c.text_or_detail);
  } else if (!c.text_or_detail.empty()) {
    EXPECT_EQ(r.detail, c.text_or_detail);
  }
}

// Two paragraphs, the first with a link between its text runs. The expected text is T, a line
// break, then ABC: the link's label L is left out and paragraphs are joined without a break.
const std::string kPost = R"({"title":"T","content":[[{"tag":"text","text":"A"},{"tag":"a","href":"h","text":"L"},)"
                          R"({"tag":"text","text":"B"}],[{"tag":"text","text":"C"}]]})";

// Content that is not JSON is taken as the text itself, trimmed. Content is read before the type
// is judged, so an image with an array as content fails instead of being skipped as another type.
// A number as text fails in a text message but gives the placeholder in a post. In post_untitled
// the second entry is a bare run instead of a paragraph list, and its B still counts. An event
// with no type and no content is delivered with empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageEvents,
    ::testing::Values(
        EventCase{"trimmed", event_with({{"message_type", "text"}, {"content", text_content(" \n word\t ")}}),
                  EventReading::Kind::deliver, "word"},
        EventCase{"plain_content", event_with({{"message_type", "text"}, {"content", "  not json "}}),
                  EventReading::Kind::deliver, "not json"},
        EventCase{"no_content", event_with(Json::object()), EventReading::Kind::deliver, ""},
        EventCase{"old_type_name", event_with({{"msg_type", "text"}, {"content", text_content("x")}}),
                  EventReading::Kind::deliver, "x"},
        EventCase{"post", event_with({{"message_type", "post"}, {"content", kPost}}), EventReading::Kind::deliver,
                  "T\nABC"},
        EventCase{"post_untitled",
                  event_with({{"message_type", "post"},
                              {"content", R"({"content":[[{"tag":"text","text":"A"}],{"tag":"text","text":"B"}]})"}}),
                  EventReading::Kind::deliver, "AB"},
        // The platform's own name wins: a post read as text would arrive empty.
        EventCase{"type_names_both", event_with({{"message_type", "post"}, {"msg_type", "text"}, {"content", kPost}}),
                  EventReading::Kind::deliver, "T\nABC"},
        EventCase{"post_not_json", event_with({{"message_type", "post"}, {"content", "{oops"}}),
                  EventReading::Kind::deliver, "[Rich text message]"},
        EventCase{"post_number_run",
                  event_with({{"message_type", "post"}, {"content", R"({"content":[[{"tag":"text","text":5}]]})"}}),
                  EventReading::Kind::deliver, "[Rich text message]"},
        EventCase{"image", event_with({{"message_type", "image"}, {"content", R"({"image_key":"k"})"}}),
                  EventReading::Kind::other_type, "ignore non-text message type: image"},
        EventCase{"array_content", event_with({{"message_type", "image"}, {"content", "[1]"}}),
                  EventReading::Kind::failed, ""},
        EventCase{"own", event_with({{"content", text_content("echo")}}, Json{{"user_id", "cli_app"}}),
                  EventReading::Kind::own_message, ""},
        EventCase{"number_text", event_with({{"content", R"({"text": 5})"}}), EventReading::Kind::failed, ""},
        EventCase{"sender_not_object", Json{{"sender", "x"}}, EventReading::Kind::failed, ""},
        EventCase{"not_object", Json::array(), EventReading::Kind::failed, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageEvents, FillTheChatRecord) {
  Json event = event_with({{"chat_id", "oc_1"},
                           {"message_id", "om_1"},
                           {"chat_type", "group"},
                           {"message_type", "text"},
                           {"content", text_content("hi")}});
  EventReading r = read_message_event(event, Json("cli_app"));
  ASSERT_EQ(r.kind, EventReading::Kind::deliver);
  EXPECT_EQ(r.fields.chat_id, "oc_1");
  EXPECT_EQ(r.fields.user_id, "u_1");
  // The union_id serves as the name and the message's own id becomes reply_to, so that an answer
  // can be attached to it.
  EXPECT_EQ(r.fields.username, "on_1");
  EXPECT_EQ(r.fields.reply_to, "om_1");
  EXPECT_EQ(r.fields.msg_type, "text");
  EXPECT_TRUE(r.fields.is_group);

  // An empty union_id counts as missing and the name falls back to user_id. Without a chat_type
  // the chat is not a group, and without a message type it is text.
  r = read_message_event(event_with({{"content", text_content("hi")}}, Json{{"user_id", "u_2"}, {"union_id", ""}}),
                         Json("cli_app"));
  EXPECT_EQ(r.fields.username, "u_2");
  EXPECT_FALSE(r.fields.is_group);
  EXPECT_EQ(r.fields.msg_type, "text");
}

TEST(MessageEvents, PostTitlesAndOddBodies) {
  // An empty title adds no line break, while the number 5 is turned into text and does. Content
  // that is a string or an empty object gives no text; a number as content, or a body that is not
  // an object, gives the placeholder.
  EXPECT_EQ(extract_post_text(Json{{"title", ""}, {"content", "abc"}}), "");
  EXPECT_EQ(extract_post_text(Json{{"title", 5}, {"content", Json::object()}}), "5\n");
  EXPECT_EQ(extract_post_text(Json{{"content", 7}}), "[Rich text message]");
  EXPECT_EQ(extract_post_text(Json::array()), "[Rich text message]");
}

// --- frames ------------------------------------------------------------------------------

Json message_frame(Json event_id, std::optional<std::string> url = std::nullopt) {
  Json frame{{"schema", "2.0"},
             {"header", {{"event_type", "im.message.receive_v1"}, {"event_id", std::move(event_id)}}},
             {"event", event_with({{"content", text_content("hi")}})}};
  // The key is added only when a url is given, so a frame without one has nothing to acknowledge.
  if (url) frame["url"] = *url;
  return frame;
}

TEST(Frames, AcknowledgeEveryEventAndDeliverEachIdOnce) {
  Recorder log;
  // One Inbound serves the whole test because it holds the ids seen so far; a new one would
  // deliver ev_1 again.
  Inbound in;
  auto first = in.on_frame(message_frame("ev_1", "http://x/ack"), 1000, log);
  // Both optionals are dereferenced below, so the test has to stop here if either is empty.
  ASSERT_TRUE(first.ack_url && first.deliver);
  EXPECT_EQ(*first.ack_url, "http://x/ack");
  EXPECT_EQ(first.deliver->key, "ev_1");
  // What is handed on is the inner event, without schema, header or url.
  EXPECT_EQ(first.deliver->event, message_frame("ev_1")["event"]);

  // 100 s later the id is still inside the 300 s window. The repeat is acknowledged all the same,
  // and delivery alone is held back.
  auto again = in.on_frame(message_frame("ev_1", "http://x/ack"), 1100, log);
  EXPECT_TRUE(again.ack_url);
  EXPECT_FALSE(again.deliver);
  EXPECT_EQ(log.at(Level::debug), std::vector<std::string>{"duplicate event ignored: ev_1"});

  EXPECT_TRUE(in.on_frame(message_frame(""), 1100, log).deliver);
  EXPECT_TRUE(in.on_frame(message_frame(""), 1100, log).deliver);  // no id: every time
  // Events of other types are acknowledged too, then logged at debug level and dropped.
  auto other = in.on_frame(Json{{"schema", "2.0"}, {"url", "u"}, {"header", {{"event_type", "im.chat.x"}}}}, 1, log);
  EXPECT_TRUE(other.ack_url);
  EXPECT_FALSE(other.deliver);
  EXPECT_EQ(log.at(Level::debug).back(), "received non-message event: im.chat.x");
  EXPECT_FALSE(in.on_frame(Json{{"schema", "2.0"}}, 1, log).ack_url);
}

TEST(Frames, ControlFramesAndBrokenFrames) {
  Recorder log;
  Inbound in;
  in.on_frame(Json{{"schema", "3.0"}, {"header", {{"event_type", "connection"}}}}, 1, log);
  in.on_frame(Json{{"schema", "3.0"}, {"header", {{"event_type", "ping"}}}}, 1, log);
  in.on_frame(Json{{"schema", "1.0"}, {"header", {{"event_type", "connection"}}}}, 1, log);
  // The full log is compared, so this also shows that the ping and the connection event under
  // schema 1.0 wrote nothing.
  EXPECT_EQ(
      log.lines,
      (std::vector<std::pair<Level, std::string>>{{Level::info, "Feishu WebSocket connection confirmation received"}}));

  EXPECT_TRUE(in.on_frame(Json::array({1}), 1, log).failure);
  // The result can carry both an ack_url and a failure, so a caller must not skip the
  // acknowledgement because the frame failed.
  auto bad_header = in.on_frame(Json{{"schema", "2.0"}, {"url", "http://x/a"}, {"header", "h"}}, 1, log);
  EXPECT_TRUE(bad_header.ack_url);  // started before the header is read
  EXPECT_TRUE(bad_header.failure);
}

// --- webhook bodies --------------------------------------------------------------------------

struct WebhookTest : ::testing::Test {
  Recorder log;
  Inbound in;
  // An empty token or a null id leaves its key out of the header, which is how the tests below
  // make a body with no token or no event id.
  std::string body(const std::string& token, const std::string& type, const Json& id) {
    Json header{{"event_type", type}};
    if (!token.empty()) header["token"] = token;
    if (!id.is_null()) header["event_id"] = id;
    return Json{{"header", header}, {"event", event_with({{"content", text_content("hi")}})}}.dump();
  }
};

TEST_F(WebhookTest, AnswersChallengesAndChecksTheToken) {
  // The challenge is answered before the token is compared: the token here is wrong, yet the value
  // comes back and nothing is logged. The value is an object, so it must be echoed as JSON of
  // whatever type it is.
  auto challenge = in.on_webhook(R"({"challenge": {"x": [1]}, "header": {"token": "wrong"}})", "secret", 1, log);
  EXPECT_EQ(challenge.reply, (Json{{"challenge", {{"x", {1}}}}}));
  EXPECT_TRUE(log.lines.empty());

  // These two bodies carry the id e1, and so does the accepted one below. That one is delivered
  // because the token is checked before the id is marked; marking first would let a refused body
  // use up the id of a real event.
  EXPECT_EQ(in.on_webhook(body("", "im.message.receive_v1", "e1"), "secret", 1, log).reply, (Json{{"code", 403}}));
  EXPECT_EQ(in.on_webhook(body("nope", "im.message.receive_v1", "e1"), "secret", 1, log).reply, (Json{{"code", 403}}));
  EXPECT_EQ(log.at(Level::warning), (std::vector<std::string>(2, "Webhook Verification token does not match")));

  auto ok = in.on_webhook(body("secret", "im.message.receive_v1", "e1"), "secret", 1, log);
  EXPECT_EQ(ok.reply, (Json{{"code", 0}}));
  ASSERT_TRUE(ok.deliver);
  auto other = in.on_webhook(body("secret", "contact.user.created_v3", "e2"), "secret", 1, log);
  EXPECT_EQ(other.reply, (Json{{"code", 0}}));
  EXPECT_FALSE(other.deliver);
  EXPECT_TRUE(in.on_webhook(body("", "im.message.receive_v1", "e3"), "", 1, log).deliver);  // no token set
  // Still the two warnings from the refused bodies: accepted events, and those of another type,
  // log nothing.
  EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(WebhookTest, DeliversEachIdOnceAndAnswersBrokenBodiesWith500) {
  EXPECT_TRUE(in.on_webhook(body("", "im.message.receive_v1", "e1"), "", 1, log).deliver);
  // A repeat gets code 0 like the first delivery, so the sender cannot tell them apart by the
  // reply.
  auto twice = in.on_webhook(body("", "im.message.receive_v1", "e1"), "", 2, log);
  EXPECT_EQ(twice.reply, (Json{{"code", 0}}));
  EXPECT_FALSE(twice.deliver);
  EXPECT_TRUE(in.on_webhook(body("", "im.message.receive_v1", Json()), "", 3, log).deliver);
  EXPECT_TRUE(in.on_webhook(body("", "im.message.receive_v1", Json()), "", 3, log).deliver);
  EXPECT_TRUE(log.lines.empty());

  // Several of these are valid JSON but not an object, and the last has a string for its header.
  // Each must end in a reply with code 500 and exactly one error line, which is why the log is
  // cleared on every round.
  for (const char* bad : {"", "not json", "[1]", "\"text\"", "5", "null", R"({"header": "x"})"}) {
    log.lines.clear();
    EXPECT_EQ(in.on_webhook(bad, "", 4, log).reply, (Json{{"code", 500}})) << bad;
    ASSERT_EQ(log.at(Level::error).size(), 1u) << bad;
    EXPECT_EQ(log.at(Level::error)[0].rfind("Webhook processing failed: ", 0), 0u);
  }
  // A thousand brackets that never close: deep nesting has to end in the same reply as other
  // broken bodies, not in an exception that leaves on_webhook.
  std::string deep(1000, '[');
  EXPECT_EQ(in.on_webhook(deep, "", 4, log).reply, (Json{{"code", 500}}));
}

// --- open API ----------------------------------------------------------------------------------

TEST(OpenApi, TokenRequestAndReplies) {
  auto r = token_request("https://h/open-apis", Json("cli"), Json("s3cret"));
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://h/open-apis/auth/v3/tenant_access_token/internal");
  // The body is compared as text, so the blanks after colons and commas and the order of the keys
  // are part of what must stay.
  EXPECT_EQ(r.body, R"({"app_id": "cli", "app_secret": "s3cret"})");

  auto got = read_token_reply(answer(200, R"({"code":0,"tenant_access_token":"t-1","expire":7200})"), 1000);
  EXPECT_EQ(got.token, "t-1");
  // The expiry is set 300 s early: 1000 + 7200 - 300 = 7900, so a token is renewed before its
  // stated end.
  EXPECT_EQ(got.expires, 1000 + 7200 - 300);
  EXPECT_FALSE(got.error);
  // A missing expire counts as 7200, which gives 6900 from time 0. The HTTP status 500 is not held
  // against the reply, because its code is 0.
  EXPECT_EQ(read_token_reply(answer(500, R"({"code":0,"tenant_access_token":"t"})"), 0).expires, 6900);
  // The token is kept although the lifetime cannot be read. Token, expiry and error are therefore
  // separate answers, and an error does not imply that the token is empty.
  auto bad_expire = read_token_reply(answer(200, R"({"code":0,"tenant_access_token":"t","expire":"x"})"), 0);
  EXPECT_EQ(bad_expire.token, "t");
  EXPECT_FALSE(bad_expire.expires);
  EXPECT_EQ(bad_expire.error->rfind("token refresh Exception: ", 0), 0u);

  // The token is masked before the reply goes into the error text, and it is not returned either,
  // since the code is not 0.
  auto refused = read_token_reply(answer(200, R"({"code":10003,"msg":"bad","tenant_access_token":"leak"})"), 0);
  EXPECT_FALSE(refused.token);
  EXPECT_EQ(*refused.error, R"(failed to get token: {"code": 10003, "msg": "bad", "tenant_access_token": "***"})");
  auto missing = read_token_reply(answer(200, R"({"code":0})"), 0);
  EXPECT_FALSE(missing.token);
  EXPECT_EQ(missing.error->rfind("token refresh Exception: ", 0), 0u);
  // With no response at all, the network error's message takes the place of the exception text.
  auto down = read_token_reply(corvane::net::Error{corvane::net::ErrorKind::connect, "Cannot connect"}, 0);
  EXPECT_EQ(*down.error, "token refresh Exception: Cannot connect");
}

TEST(OpenApi, MessagesCutTextsAndKeepIdsInOneSegment) {
  // The three bytes are the character U+4F60. Quotes are escaped twice, once for the inner JSON
  // text and again when that text becomes a string in the body.
  auto r = text_message_request("https://h/open-apis", "t-1", Json("oc_1"), "\xe4\xbd\xa0\"ok\"");
  EXPECT_EQ(r.url, "https://h/open-apis/im/v1/messages?receive_id_type=chat_id");
  EXPECT_EQ(r.headers, (corvane::net::Headers{{"Authorization", "Bearer t-1"}, {"Content-type", "application/json"}}));
  // The content keeps its characters; the body around it is ASCII, as the client writes it.
  EXPECT_EQ(r.body, R"({"receive_id": "oc_1", "msg_type": "text", "content": "{\"text\": \"\u4f60\\\"ok\\\"\"}"})");

  // Undoes both layers: the body is parsed first, then the string in its content field.
  auto content_of = [](const corvane::net::Request& req) {
    return Json::parse(Json::parse(req.body)["content"].get<std::string>())["text"].get<std::string>();
  };
  // 5000 characters of three bytes each make 15000 bytes. This passes uncut and one more character
  // is dropped, so the limit counts characters; a limit of 5000 bytes would keep 1666 and split
  // the next one.
  std::string cjk;
  for (int i = 0; i < 5000; ++i) cjk += "\xe4\xbd\xa0";
  EXPECT_EQ(content_of(text_message_request("b", "", Json("c"), cjk)), cjk);
  EXPECT_EQ(content_of(text_message_request("b", "", Json("c"), cjk + "x")), cjk);
  EXPECT_EQ(content_of(reply_request("b", "", "m", std::string(5001, 'a'))), std::string(5000, 'a'));
  EXPECT_EQ(content_of(reply_request("b", "", "m", "")), "");
  EXPECT_EQ(text_message_request("b", "", Json("c"), "x").headers[0].value, "Bearer ");

  // Slash, question mark, hash and percent sign are encoded, or part of the id would be read as
  // further path, query or fragment.
  EXPECT_EQ(reply_request("https://h/o", "t", "om/1?x#y%z", "t").url,
            "https://h/o/im/v1/messages/om%2F1%3Fx%23y%25z/reply");
  auto info = chat_info_request("https://h/o", "t", "oc/../x");
  EXPECT_EQ(info.method, "GET");
  // The dots stay as they are, but with both slashes encoded they are no segment of their own and
  // cannot climb out of /chats/.
  EXPECT_EQ(info.url, "https://h/o/im/v1/chats/oc%2F..%2Fx");
  // The GET has no body, so it carries the authorization header but no content type.
  EXPECT_EQ(info.headers.size(), 1u);
  auto card = card_message_request("b", "t", Json("oc"), Json{{"header", {{"title", "\xe4\xbd\xa0"}}}, {"n", 1.5}});
  EXPECT_EQ(Json::parse(card.body)["content"], "{\"header\": {\"title\": \"\xe4\xbd\xa0\"}, \"n\": 1.5}");
  EXPECT_EQ(Json::parse(card.body)["msg_type"], "interactive");
}

// The code in the body decides, not the HTTP status. It must be the number 0: a missing code or
// the string "0" is refused. A body that is not a JSON object is failed instead, so callers can
// tell a refusal from an unreadable answer.
TEST(OpenApi, RepliesCountOnlyCodeZero) {
  EXPECT_EQ(read_api_reply(answer(500, R"({"code":0})")).kind, ApiOutcome::Kind::accepted);
  EXPECT_EQ(read_api_reply(answer(200, R"({"msg":"x"})")).kind, ApiOutcome::Kind::refused);
  EXPECT_EQ(read_api_reply(answer(200, R"({"code":"0"})")).kind, ApiOutcome::Kind::refused);
  EXPECT_EQ(read_api_reply(answer(200, "<html>")).kind, ApiOutcome::Kind::failed);
  EXPECT_EQ(read_api_reply(answer(200, "[0]")).kind, ApiOutcome::Kind::failed);
}

TEST(OpenApi, EndpointAndAcknowledgements) {
  EXPECT_EQ(read_endpoint_reply(answer(200, R"({"code":0,"data":{"url":"wss://h/ws?t=1"}})")).url, "wss://h/ws?t=1");
  // An empty url is treated like a missing one, and the whole reply is put into the error.
  EXPECT_EQ(read_endpoint_reply(answer(200, R"({"code":0,"data":{"url":""}})")).error,
            R"(WS response has no URL: {"code": 0, "data": {"url": ""}})");
  // The query is replaced by dots in the error text because it carries the connection ticket.
  EXPECT_EQ(read_endpoint_reply(answer(200, R"({"code":1,"data":{"url":"wss://h/ws?ticket=9"}})")).error,
            R"(failed to get WS endpoint: {"code": 1, "data": {"url": "wss://h/ws?..."}})");
  EXPECT_EQ(
      read_endpoint_reply(answer(200, R"({"code":0,"data":[]})")).error.rfind("Exception getting WS endpoint: ", 0),
      0u);
  EXPECT_EQ(read_endpoint_reply(answer(200, "x")).error.rfind("Exception getting WS endpoint: ", 0), 0u);

  std::string refusal;
  auto ack = ack_request(Json("https://h/ack?sign=1"), refusal);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->method, "POST");
  EXPECT_EQ(ack->url, "https://h/ack?sign=1");
  // The acknowledgement goes out bare, so the tenant token is not sent to a url that came in with
  // a frame.
  EXPECT_TRUE(ack->headers.empty() && ack->body.empty());
  // An ack url must be an http or https string; other schemes and a value that is not a string
  // give no request.
  EXPECT_FALSE(ack_request(Json("wss://h/ack"), refusal));
  EXPECT_FALSE(ack_request(Json("file:///etc/passwd"), refusal));
  EXPECT_FALSE(ack_request(Json(5), refusal));

  EXPECT_EQ(read_ack_reply(answer(200, "")).line, "WS event ACK sent");
  // On failure the status and the body go into the line, logged as a warning.
  auto failed = read_ack_reply(answer(500, "oops"));
  EXPECT_EQ(failed.level, Level::warning);
  EXPECT_EQ(failed.line, "WS ACK failed (500): oops");
}

TEST(OpenApi, ConnectingLineHidesTheQuery) {
  const std::string url = "wss://h/" + std::string(200, 'p') + "?ticket=secret";
  EXPECT_EQ(connecting_line(url), "connectioning to Feishu WebSocket: wss://h/" + std::string(72, 'p') + "...");
  // The dots are added to a short address too, so they do not prove that the path was shortened.
  EXPECT_EQ(connecting_line("ws://h/ws?ticket=1"), "connectioning to Feishu WebSocket: ws://h/ws...");
}

}  // namespace
