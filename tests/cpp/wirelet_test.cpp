// The WeChat adapter's core: channel selection and addresses, the send bodies with
// their cuts, the reply readers, and the two callback readers with their signature
// and token checks, layouts and de-duplication.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "log_recorder.hpp"
#include "wirelet/channels.hpp"
#include "wirelet/inbound.hpp"
#include "wirelet/outbound.hpp"

using namespace corvane;
using namespace corvane::wirelet;
using chat::Level;

namespace {

using chat::Recorder;

// The result holds n units, not n bytes: repeat(kCjk, 700) is 700 characters but 2100 bytes. The
// limit tests below rest on that difference. With n of 0 the result is empty.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Characters of three and four bytes make a byte limit fall inside a character: 2048 is not a
// multiple of 3, and the 4095 bytes left after a single "a" are not a multiple of 4. A cut that
// counted bytes alone would leave a broken character at the end.
const std::string kCjk = "\xE4\xBD\xA0";        // 你: 3 bytes
const std::string kEmoji = "\xF0\x9F\x98\x80";  // 😀: 4 bytes

}  // namespace

// --- channels and addresses -----------------------------------------------------------

TEST(WireletChannels, ModeIsDetectedFromTheApplicationTokenThenTheToken) {
  // A non-empty first argument decides alone, even when the second one is a robot address that
  // would select wework_webhook by itself.
  EXPECT_EQ(detect_mode("AT_x", "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k"), "wxpusher");
  EXPECT_EQ(detect_mode("", "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k"), "wework_webhook");
  EXPECT_EQ(detect_mode("", "http://127.0.0.1:3001"), "http_bridge");
  // A bare key is not recognised as a robot here, although webhook_url would build a full address
  // from it. Detection needs the address itself in the second argument.
  EXPECT_EQ(detect_mode("", "a-bare-robot-key"), "http_bridge");
  EXPECT_EQ(detect_mode("", "https://QYAPI.weixin.qq.com/x"), "http_bridge");  // a plain, case-sensitive test
  EXPECT_EQ(detect_mode("", ""), "http_bridge");
}

TEST(WireletChannels, WebhookAddressTakesWholeAddressesAndEncodesBareKeys) {
  EXPECT_EQ(webhook_url("https://example.org/hook?key=1"), "https://example.org/hook?key=1");
  EXPECT_EQ(webhook_url("http://127.0.0.1:9/x"), "http://127.0.0.1:9/x");
  EXPECT_EQ(webhook_url("abc-123"), "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=abc-123");
  // A key cannot add a parameter, a path or a second host to the address.
  EXPECT_EQ(webhook_url("k&debug=1 /@evil#x"),
            "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k%26debug%3D1%20%2F%40evil%23x");
  EXPECT_EQ(webhook_url("Https://x"), "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=Https%3A%2F%2Fx");
  // The second argument replaces the default base. The key is simply appended, so a base has to
  // end where the key's value begins, as in "key=".
  EXPECT_EQ(webhook_url("key", "http://127.0.0.1:5/send?key="), "http://127.0.0.1:5/send?key=key");
}

// The trailing slashes go before "/send" is added, otherwise the result would hold "//send". A
// path such as "/api" is kept.
TEST(WireletChannels, BridgeSendAddressDropsEveryTrailingSlash) {
  EXPECT_EQ(bridge_send_url("http://127.0.0.1:3001"), "http://127.0.0.1:3001/send");
  EXPECT_EQ(bridge_send_url("http://127.0.0.1:3001///"), "http://127.0.0.1:3001/send");
  EXPECT_EQ(bridge_send_url("http://h/api/"), "http://h/api/send");
}

// --- send bodies ------------------------------------------------------------------------

TEST(WireletOutbound, WxPusherTextBodyCarriesUsersTopicsAndTheReference) {
  EXPECT_EQ(wxpusher_text_body("AT", "hi", "UID_1", "m9"),
            Json::parse(R"({"apptoken":"AT","content":"hi","contenttype":1,"uids":["UID_1"],"topicIds":[],
                             "reference":{"msgId":"m9","type":1}})"));
  // Without a message to refer to, the "reference" member is left out altogether instead of being
  // sent as null. An empty user still leaves "uids" in place as an empty list.
  const Json plain = wxpusher_text_body("AT", "hi", "", nullptr);
  EXPECT_EQ(plain, Json::parse(R"({"apptoken":"AT","content":"hi","contenttype":1,"uids":[],"topicIds":[]})"));
  EXPECT_EQ(plain.begin().key(), "apptoken");  // members in the service's order
}

TEST(WireletOutbound, WxPusherCutsAtFiveThousandCodePoints) {
  const std::string cjk = repeat(kCjk, 6000);
  // The limit counts characters, not bytes: 6000 characters of three bytes are cut to 5000, which
  // is still 15000 bytes. The next line has a text exactly at the limit, which must stay whole.
  EXPECT_EQ(wxpusher_text_body("AT", cjk, "", "")["content"], repeat(kCjk, 5000));
  EXPECT_EQ(wxpusher_markdown_body("AT", repeat("a", 5000), "")["content"], repeat("a", 5000));
  // The markdown body is not the text body with another type number: it has contenttype 3 and
  // carries neither "topicIds" nor "reference".
  const Json md = wxpusher_markdown_body("AT", "**b**", "UID");
  EXPECT_EQ(md, Json::parse(R"({"apptoken":"AT","content":"**b**","contenttype":3,"uids":["UID"]})"));
}

TEST(WireletOutbound, BridgeBodyAddressesTheUserOrTheRoom) {
  // The user is preferred for "to", and the chat id stands in when the user is empty, as the next
  // line shows.
  EXPECT_EQ(bridge_body("c", "u", "t", false), Json::parse(R"({"to":"u","message":"t","type":"text"})"));
  EXPECT_EQ(bridge_body("c", "", "t", false), Json::parse(R"({"to":"c","message":"t","type":"text"})"));
  // For a group the chat id goes into "room", and "to" keeps the user even when that is empty. The
  // fallback to the chat id does not apply here, or the room would be named twice.
  EXPECT_EQ(bridge_body("r@room", "", "t", true),
            Json::parse(R"({"to":"","message":"t","type":"text","room":"r@room"})"));
  // Nothing is cut for the bridge: 9000 characters, 27000 bytes, pass whole, while the other two
  // services have limits.
  const std::string whole = repeat(kCjk, 9000);
  EXPECT_EQ(bridge_body("c", "u", whole, false)["message"], whole);
}

// The user turns into "mentioned_list" in a text message when it is not empty. A markdown message
// drops it without an error.
TEST(WireletOutbound, WebhookBodyMentionsOnlyInText) {
  EXPECT_EQ(webhook_body(false, "hi", "zhangsan"),
            Json::parse(R"({"msgtype":"text","text":{"content":"hi","mentioned_list":["zhangsan"]}})"));
  EXPECT_EQ(webhook_body(false, "hi", ""), Json::parse(R"({"msgtype":"text","text":{"content":"hi"}})"));
  EXPECT_EQ(webhook_body(true, "# hi", "zhangsan"),
            Json::parse(R"({"msgtype":"markdown","markdown":{"content":"# hi"}})"));
}

TEST(WireletOutbound, WebhookContentFitsTheServiceByteLimitsOnCodePoints) {
  // One row gives a format, an input and the longest prefix that may be sent. Markdown has room
  // for 4096 bytes and text for 2048.
  struct Case {
    bool markdown;
    std::string text;
    std::string expected;
  };
  // Worked through for three-byte characters in text: 682 take 2046 bytes and a 683rd would make
  // 2049, over 2048. In markdown 1365 take 4095. With the leading "a", 1023 emoji make 1 + 4092 =
  // 4093 bytes, and one more would make 4097.
  const Case cases[] = {
      {true, repeat("a", 5000), repeat("a", 4096)},    // the character cut
      {false, repeat("a", 5000), repeat("a", 2048)},   // text: 2048 bytes
      {false, repeat(kCjk, 700), repeat(kCjk, 682)},   // 2046 bytes, no broken character
      {true, repeat(kCjk, 5000), repeat(kCjk, 1365)},  // 4095 bytes
      {true, "a" + repeat(kEmoji, 1100), "a" + repeat(kEmoji, 1023)},
      {false, repeat(kCjk, 682), repeat(kCjk, 682)},  // fits: whole
      {true, "short", "short"},
  };
  for (const auto& c : cases) {
    const std::string_view got = webhook_content(c.markdown, c.text);
    EXPECT_EQ(got, c.expected) << c.markdown << " " << c.text.size();
    // The finished body must hold the same cut content, so a caller that goes straight to
    // webhook_body cannot exceed the limit. The index picks the member that the format uses, since
    // the two formats name it differently.
    EXPECT_EQ(webhook_body(c.markdown, c.text, "")[c.markdown ? "markdown" : "text"]["content"], c.expected);
  }
}

// --- replies ----------------------------------------------------------------------------

TEST(WireletOutbound, RepliesAreReadByEachServiceSuccessCode) {
  using K = ReplyOutcome::Kind;
  // The status reaches the bridge reader alone; the other two readers judge the body by itself. A
  // null detail means that the exact wording is not compared, as for a body that does not parse.
  struct Case {
    int service;  // 0 WxPusher, 1 group robot, 2 bridge
    int status;
    const char* body;
    K kind;
    const char* detail;
  };
  // WxPusher accepts on code 1000, also when written 1000.0, and the group robot on errcode 0,
  // where a missing errcode is a refusal. The bridge is lenient: code 0 or a "success" that is
  // true or missing is enough, so {"code":7} passes and {"code":7,"success":false} does not. A
  // refusal by the first two gives the reply back as its detail, with the token masked; the bridge
  // gives the status.
  const Case cases[] = {
      {0, 200, R"({"code":1000,"msg":"ok"})", K::accepted, ""},
      {0, 500, R"({"code":1000.0})", K::accepted, ""},
      {0, 200, R"({"code":1001,"msg":"bad","data":{"token":"x"}})", K::refused,
       R"({"code": 1001, "msg": "bad", "data": {"token": "***"}})"},
      {0, 200, "<html>", K::failed, nullptr},
      {0, 200, "[1]", K::failed, "reply is not a JSON object"},
      {1, 200, R"({"errcode":0,"errmsg":"ok"})", K::accepted, ""},
      {1, 200, R"({"errmsg":"none"})", K::refused, R"({"errmsg": "none"})"},
      {1, 200, R"({"errcode":93000})", K::refused, R"({"errcode": 93000})"},
      {2, 200, R"({"code":0})", K::accepted, ""},
      {2, 200, R"({"success":true,"code":7})", K::accepted, ""},
      {2, 200, R"({"code":7})", K::accepted, ""},  // "success" defaults to true
      {2, 200, "{}", K::accepted, ""},
      {2, 200, R"({"code":7,"success":false})", K::refused, "200"},
      {2, 500, "not read", K::refused, "500"},
      {2, 200, "nope", K::failed, nullptr},
  };
  for (const auto& c : cases) {
    ReplyOutcome out = c.service == 0   ? read_wxpusher_reply(c.body)
                       : c.service == 1 ? read_webhook_reply(c.body)
                                        : read_bridge_reply(c.status, c.body);
    EXPECT_EQ(out.kind, c.kind) << c.body;
    if (c.detail) {
      EXPECT_EQ(out.detail, c.detail) << c.body;
    }
    // A failed read must carry some explanation even where the table does not fix its text.
    if (c.kind == K::failed) {
      EXPECT_FALSE(out.detail.empty());
    }
  }
}

// --- WxPusher callbacks -----------------------------------------------------------------

namespace {

// The same value signs the callbacks and is the token that the handshake has to present.
const std::string kSecret = "cb-secret";

// GoogleTest builds a new fixture for each test, so the marked ids and the recorded lines start
// empty and ids like "m1" can be used again. The clock stands still at 1000, so no mark grows old
// during a test.
struct WxPusher : ::testing::Test {
  Inbound inbound;
  Recorder log;
  double now = 1000;

  // Signs the body correctly unless a signature is given, so that tests of later steps get past
  // the signature check. Passing nullopt therefore means a valid signature, not a missing one.
  CallbackOutcome post(const std::string& body, std::optional<std::string> signature = std::nullopt) {
    const std::string sig = signature ? *signature : wxpusher_sign(body, kSecret);
    return inbound.on_wxpusher(body, sig, kSecret, now, log);
  }
  // The data is spliced in as raw JSON and not escaped, which lets a test supply a value of any
  // type.
  static std::string msg(std::string_view data) {
    return std::string(R"({"action":"send","type":"msg","data":)") + std::string(data) + "}";
  }
};

}  // namespace

TEST(WireletSign, IsTheHexSha1OfBodyThenSecret) {
  // The input is split to pin the order: body then secret hashes "abc", while the reverse would
  // hash "cab" and give another digest.
  EXPECT_EQ(wxpusher_sign("ab", "c"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(wxpusher_sign("", ""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST_F(WxPusher, UnsignedOrWronglySignedCallbacksAreRefused) {
  const std::string body = msg(R"({"from":"U","msgId":"m1","content":"hi"})");
  // A missing signature, an empty one, one of the wrong length, and one that is well formed but
  // made with another secret. All four must get the same reply.
  const std::optional<std::string> signatures[] = {std::nullopt, "", "0000", wxpusher_sign(body, "other")};
  for (const auto& sig : signatures) {
    // This calls the reader directly because post() would replace the missing signature with a
    // valid one.
    auto out = inbound.on_wxpusher(body, sig ? std::optional<std::string_view>(*sig) : std::nullopt, kSecret, now, log);
    EXPECT_EQ(out.reply, Json::parse(R"({"code":-1,"msg":"signatureerror"})"));
    EXPECT_FALSE(out.deliver);
  }
  // Signed with an empty secret, as anybody could sign it.
  EXPECT_FALSE(inbound.on_wxpusher(body, wxpusher_sign(body, ""), "", now, log).deliver);
  // Four signatures from the loop and the empty secret make five warnings.
  EXPECT_EQ(log.at(Level::warning), std::vector<std::string>(5, "Wxpusher signature verification failed"));
  // A refused callback must not mark its id. Otherwise the properly signed message m1 on the next
  // line would be dropped as a duplicate.
  EXPECT_EQ(inbound.dedup().size(), 0u);
  EXPECT_TRUE(post(body).deliver);
}

TEST_F(WxPusher, HandshakeEchoesTheSecret) {
  EXPECT_EQ(post(R"({"action":"appverify","data":{"verifytoken":"cb-secret"}})").reply,
            Json::parse(R"({"code":0,"msg":"ok"})"));
  // A wrong token, no data at all and a token that is a number get the same plain refusal. None of
  // them may end in the error path, which would log a line.
  for (const char* body : {R"({"action":"appverify","data":{"verifytoken":"nope"}})", R"({"action":"appverify"})",
                           R"({"action":"appverify","data":{"verifytoken":7}})"}) {
    EXPECT_EQ(post(body).reply, Json::parse(R"({"code":-1,"msg":"Verification failed"})")) << body;
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(WxPusher, MessageBecomesAChatMessage) {
  const std::string body = msg(R"({"from":"UID_1","fromname":"Ann","msgId":"m1","content":"  hello \n"})");
  auto out = post(body);
  EXPECT_EQ(out.reply, Json::parse(R"({"code":0,"msg":"success"})"));
  // ASSERT, since the next line dereferences the optional.
  ASSERT_TRUE(out.deliver);
  const Message& m = *out.deliver;
  EXPECT_EQ(m.chat_id, "wxpusher_UID_1");
  EXPECT_EQ(m.user_id, "UID_1");
  EXPECT_EQ(m.username, "Ann");
  EXPECT_EQ(m.text, "hello");
  EXPECT_FALSE(m.is_group);
  // No reply target is set for this service, whereas the bridge reader always fills the field. The
  // text above is stripped, but raw_data below keeps the blanks and the line break as they came.
  EXPECT_FALSE(m.reply_to);
  EXPECT_EQ(m.raw_data,
            Json::parse(R"({"wxpusher_data":{"from":"UID_1","fromname":"Ann","msgId":"m1","content":"  hello \n"}})"));
  EXPECT_EQ(m.key, "m1");
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(WxPusher, ContentTextsAndValues) {
  struct Case {
    const char* content;  // the JSON value of "content"
    const char* text;
  };
  // A text that parses to a JSON object is opened: its "content" member is taken or, if there is
  // none, the whole object written out again. Other texts stay exactly as they came, broken JSON
  // included. A value that is not a text is converted, so the boolean true gives "True" while the
  // text "true" stays lower-case.
  const Case cases[] = {
      {R"("{\"content\": \"inner\"}")", "inner"},
      {R"("{\"other\": 1}")", R"({"other": 1})"},
      {R"("{\"content\": 5}")", "5"},
      {R"("123")", "123"},  // a bare JSON scalar is the text it is
      {R"("1")", "1"},
      {R"("true")", "true"},
      {R"("null")", "null"},
      {R"("[1, 2]")", "[1, 2]"},
      {R"("\"quoted\"")", "\"quoted\""},
      {R"("{broken")", "{broken"},
      {"42", "42"},
      {"true", "True"},
      {R"({"a": [1, 2.5]})", R"({"a": [1, 2.5]})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row needs its own id, or the rows after the first would be dropped as duplicates.
    const std::string id = "m" + std::to_string(n++);
    auto out = post(msg(std::string(R"({"from":"U","msgId":")") + id + R"(","content":)" + c.content + "}"));
    ASSERT_TRUE(out.deliver) << c.content;
    EXPECT_EQ(out.deliver->text, c.text) << c.content;
  }
}

TEST_F(WxPusher, FieldDefaults) {
  auto out = post(msg(R"({"from":"U","msgId":"a","content":"x"})"));
  EXPECT_EQ(out.deliver->username, "U");
  // The sender's id replaces the name when "fromname" is missing, not when it is empty. An empty
  // name is kept.
  out = post(msg(R"({"from":"U","fromname":"","msgId":"b","content":"x"})"));
  EXPECT_EQ(out.deliver->username, "");
  out = post(msg(R"({"msgId":"c","content":"x"})"));
  EXPECT_EQ(out.deliver->chat_id, "wxpusher_");
  // A numeric sender is written as digits into the chat id, but user_id keeps the JSON number.
  out = post(msg(R"({"from":42,"msgId":"d","content":"x"})"));
  EXPECT_EQ(out.deliver->chat_id, "wxpusher_42");
  EXPECT_EQ(out.deliver->user_id, 42);
}

TEST_F(WxPusher, DuplicatesAndBlanksGetTheBareCode) {
  const std::string body = msg(R"({"from":"U","msgId":"m1","content":"hi"})");
  EXPECT_TRUE(post(body).deliver);
  auto again = post(body);
  // The reply has no "msg" member, which tells a dropped message from a delivered one, answered
  // with "success".
  EXPECT_EQ(again.reply, Json::parse(R"({"code":0})"));
  EXPECT_FALSE(again.deliver);

  auto blank = post(msg(R"({"from":"U","msgId":"m2","content":" \u3000\t"})"));
  EXPECT_EQ(blank.reply, Json::parse(R"({"code":0})"));
  EXPECT_FALSE(blank.deliver);
  EXPECT_TRUE(inbound.is_duplicate("m2"));  // marked all the same

  const std::string no_id = msg(R"({"from":"U","content":"again"})");
  EXPECT_TRUE(post(no_id).deliver);
  EXPECT_TRUE(post(no_id).deliver);  // an empty id is never a duplicate
  // Numbers and texts of the same digits are different ids.
  EXPECT_TRUE(post(msg(R"({"from":"U","msgId":7,"content":"a"})")).deliver);
  EXPECT_TRUE(post(msg(R"({"from":"U","msgId":"7","content":"a"})")).deliver);
  // This repeats the number 7, not the text "7": the id keeps its JSON type when it is remembered.
  EXPECT_FALSE(post(msg(R"({"from":"U","msgId":7,"content":"a"})")).deliver);
}

TEST_F(WxPusher, BadBodiesTakeTheFailureGuard) {
  auto out = post("not json");
  EXPECT_EQ(out.reply["code"], -1);
  EXPECT_NE(out.reply["msg"].get<std::string>().find("parse error"), std::string::npos);
  // These bodies are valid JSON of the wrong shape: a list at the top, data that is a list or
  // null, and handshake data that is a text. They must end in a reply, not in an exception that
  // leaves the reader.
  for (const char* body : {"[1]", R"({"type":"msg","data":[1]})", R"({"type":"msg","data":null})",
                           R"({"action":"appverify","data":"x"})"}) {
    out = post(body);
    EXPECT_EQ(out.reply["code"], -1) << body;
    EXPECT_TRUE(out.reply["msg"].is_string()) << body;
  }
  const auto errors = log.at(Level::error);
  // One body that is not JSON and four of the wrong shape. The snapshot was taken before the
  // deeply nested body is posted, so that one is not counted.
  ASSERT_EQ(errors.size(), 5u);
  for (const auto& line : errors) EXPECT_EQ(line.rfind("Wxpusher callback processing failed: ", 0), 0u) << line;
  // Nesting deep enough to exhaust a stack is refused while parsing.
  out = post(repeat("[", 100000));
  EXPECT_EQ(out.reply["code"], -1);
}

TEST_F(WxPusher, OtherActionsAndTypesAreAnsweredSuccess) {
  EXPECT_EQ(post(R"({"action":"x","type":"follow","data":{}})").reply, Json::parse(R"({"code":0,"msg":"success"})"));
  // An object with neither action nor type is not an error either; it is acknowledged like an
  // unknown one.
  EXPECT_EQ(post("{}").reply, Json::parse(R"({"code":0,"msg":"success"})"));
  EXPECT_TRUE(log.lines.empty());
}

// --- bridge callbacks -------------------------------------------------------------------

namespace {

struct Bridge : ::testing::Test {
  Inbound inbound;
  Recorder log;
  double now = 1000;

  // An empty token turns the authorization check off, so most tests pass just a body. The reader
  // itself takes the header before the token, the other way round from this helper.
  CallbackOutcome post(const std::string& body, std::string_view token = "",
                       std::optional<std::string_view> authorization = std::nullopt) {
    return inbound.on_bridge(body, authorization, token, now, log);
  }
};

// The reply target is held as JSON text because an id may be a number: 88 must not come back as
// "88".
struct Layout {
  const char* body;
  const char* chat_id;
  const char* user_id;
  const char* username;
  const char* text;
  bool group;
  const char* reply_to;  // JSON
};

}  // namespace

TEST_F(Bridge, ThreeLayoutsGiveTheirFields) {
  // In the first layout a non-empty room makes a group. In the second, isgroup must be the number
  // 1 or true, while the text "1" gives a private chat. In the third a non-empty group_id makes a
  // group, but chat_id sets the address alone. Ids differ from row to row or are missing, because
  // all rows go through the same Inbound.
  const Layout cases[] = {
      {R"({"from":"wx_a","text":" hi "})", "wx_a", "wx_a", "wx_a", "hi", false, R"("")"},
      {R"({"from":"wx_a","text":"hi","room":"r@room","id":"1"})", "r@room", "wx_a", "wx_a", "hi", true, R"("1")"},
      {R"({"from":"wx_a","text":"hi","room":"","name":"Ann","id":"2"})", "wx_a", "wx_a", "Ann", "hi", false, R"("2")"},
      // "from" without "text", but "data": the comwechat layout
      {R"({"from":"x","data":{"fromuser":"wx_b","content":"yo","msgId":"3"}})", "wx_b", "wx_b", "wx_b", "yo", false,
       R"("3")"},
      {R"({"data":{"isgroup":1,"fromgroup":"g@room","fromuser":"wx_b","fromname":"B","content":"yo","msgId":"4"}})",
       "g@room", "wx_b", "B", "yo", true, R"("4")"},
      {R"({"data":{"isgroup":0,"fromgroup":"g@room","fromuser":"wx_b","content":"yo","msgId":"5"}})", "wx_b", "wx_b",
       "wx_b", "yo", false, R"("5")"},
      {R"({"data":{"isgroup":"1","fromgroup":"g","fromuser":"u","content":"yo","msgId":"6"}})", "u", "u", "u", "yo",
       false, R"("6")"},
      {R"({"data":{"isgroup":true,"touser":"t","fromuser":"u","content":"yo","msgId":"7"}})", "t", "u", "u", "yo", true,
       R"("7")"},
      {R"({"data":{"fromgroup":"g","msg":"from msg","newMsgId":88}})", "g", "g", "g", "from msg", false, "88"},
      {R"({"message":"only"})", "", "", "", "only", false, R"("")"},
      {R"({"user_id":"u","message":"m","group_id":"gid","msg_id":"9"})", "gid", "u", "u", "m", true, R"("9")"},
      {R"({"user_id":"u","message":"m","chat_id":"cid","username":"N"})", "cid", "u", "N", "m", false, R"("")"},
      {R"({"user_id":"u","text":"t","content":"c","group_id":""})", "", "u", "u", "t", false, R"("")"},
  };
  for (const auto& c : cases) {
    auto out = post(c.body);
    EXPECT_EQ(out.reply, Json::parse(R"({"code":0})")) << c.body;
    ASSERT_TRUE(out.deliver) << c.body;
    const Message& m = *out.deliver;
    EXPECT_EQ(m.chat_id, c.chat_id) << c.body;
    EXPECT_EQ(m.user_id, c.user_id) << c.body;
    EXPECT_EQ(m.username, c.username) << c.body;
    EXPECT_EQ(m.text, c.text) << c.body;
    EXPECT_EQ(m.is_group, c.group) << c.body;
    // The target is set even when the message has no id; it then holds an empty text.
    ASSERT_TRUE(m.reply_to);
    EXPECT_EQ(*m.reply_to, Json::parse(c.reply_to)) << c.body;
    // The extra parentheses are needed: the preprocessor does not see braces as grouping and would
    // split the macro's argument at the comma.
    EXPECT_EQ(m.raw_data, (Json{{"bridge_data", Json::parse(c.body)}}));
  }
}

TEST_F(Bridge, EmptyMembersWinAndBlankTextsAreDroppedAfterTheirMark) {
  // "message" is chosen because it is present, though empty, and the search does not go on to
  // "text". The id is marked before the blank text is dropped, so a repeat counts as a duplicate.
  auto out = post(R"({"message":"","text":"not this","msg_id":"e1"})");
  EXPECT_EQ(out.reply, Json::parse(R"({"code":0})"));
  EXPECT_FALSE(out.deliver);
  EXPECT_TRUE(inbound.is_duplicate("e1"));
}

TEST_F(Bridge, UnknownLayoutIsLoggedWithItsMemberNames) {
  auto out = post(R"({"event":"x","payload":{"a":1}})");
  EXPECT_EQ(out.reply, Json::parse(R"({"code":0})"));
  EXPECT_FALSE(out.deliver);
  // The line lists the names of the members and not their values, so the content of an unknown
  // message stays out of the log.
  const std::vector<std::string> expected{R"(Unrecognized bridge message format: ["event", "payload"])"};
  EXPECT_EQ(log.at(Level::debug), expected);
}

TEST_F(Bridge, TokenIsRequiredExactlyWhenSet) {
  const std::string body = R"({"from":"a","text":"hi"})";
  // The header must equal "Bearer " plus the token to the last character. A missing header,
  // another token, a missing scheme, a lower-case scheme and a trailing blank all fail.
  const std::optional<std::string_view> headers[] = {std::nullopt, "Bearer other", "tok", "bearer tok", "Bearer tok "};
  for (const auto& auth : headers) {
    auto out = post(body, "tok", auth);
    EXPECT_EQ(out.reply, Json::parse(R"({"code":403})"));
    EXPECT_FALSE(out.deliver);
  }
  EXPECT_EQ(log.at(Level::warning), std::vector<std::string>(5, "bridgecallback token Verification failed"));
  EXPECT_TRUE(post(body, "tok", "Bearer tok").deliver);
  // With no token set, a header that is sent anyway is ignored. The same body is delivered three
  // times here because it has no id.
  EXPECT_TRUE(post(body, "", "Bearer whatever").deliver);
  EXPECT_TRUE(post(body).deliver);
}

TEST_F(Bridge, DuplicatesAreHandedOnOnce) {
  const std::string body = R"({"from":"a","text":"hi","id":"d1"})";
  EXPECT_TRUE(post(body).deliver);
  auto again = post(body);
  EXPECT_EQ(again.reply, Json::parse(R"({"code":0})"));
  EXPECT_FALSE(again.deliver);
  // Without an id there is nothing to compare, so equal messages are both handed on.
  EXPECT_TRUE(post(R"({"from":"a","text":"hi"})").deliver);
  EXPECT_TRUE(post(R"({"from":"a","text":"hi"})").deliver);
}

TEST_F(Bridge, BadBodiesAnswer500AndMarkNothing) {
  struct Case {
    const char* body;
    const char* msg;  // nullptr: any text
  };
  // The last two rows carry ids on purpose: the type of the text is checked before the id is
  // marked, so a corrected message with the same id still gets through. A blank text differs, as
  // it is marked first.
  const Case cases[] = {{"{oops", nullptr},
                        {"[1,2]", "callback body is not an object"},
                        {R"({"data":"x"})", "callback data is not an object"},
                        {R"({"from":"a","text":5,"id":"t1"})", "the message text is not a text"},
                        {R"({"message":null,"msg_id":"t2"})", "the message text is not a text"}};
  for (const auto& c : cases) {
    auto out = post(c.body);
    EXPECT_EQ(out.reply["code"], 500) << c.body;
    if (c.msg) {
      EXPECT_EQ(out.reply["msg"], c.msg) << c.body;
    }
    EXPECT_FALSE(out.deliver);
  }
  EXPECT_EQ(inbound.dedup().size(), 0u);
  const auto errors = log.at(Level::error);
  ASSERT_EQ(errors.size(), 5u);
  // The log line is a fixed prefix followed by the same text that the reply gives as "msg". The
  // errors come in the order of the table, so index 1 is the list body.
  EXPECT_EQ(errors[1], "bridge callback processing failed: callback body is not an object");
}

// --- de-duplication window ----------------------------------------------------------------

TEST(WireletDedup, EntriesOlderThan300SecondsGoAtTheNextMark) {
  Inbound inbound;
  // The caller passes the time in seconds, so the test covers five minutes without waiting.
  inbound.mark("old", 1000);
  inbound.mark("edge", 1001);
  EXPECT_TRUE(inbound.is_duplicate("old"));
  // 301 s later "old" is still kept: only a mark purges.
  EXPECT_TRUE(inbound.is_duplicate("old"));
  // At 1301 "old" is 301 seconds old and goes, while "edge" is exactly 300 and stays, so the
  // comparison is strictly greater than 300.
  inbound.mark("new", 1301);
  EXPECT_FALSE(inbound.is_duplicate("old"));  // 301 s old
  EXPECT_TRUE(inbound.is_duplicate("edge"));  // exactly 300 s old: stays
  EXPECT_TRUE(inbound.is_duplicate("new"));
  // At 5000 a real mark would purge both remaining entries, which are over 3600 seconds old. The
  // empty id must return before the purge as well as before the insertion.
  inbound.mark("", 5000);
  EXPECT_EQ(inbound.dedup().size(), 2u);  // an empty id changes nothing
  EXPECT_FALSE(inbound.is_duplicate(""));
}
