/*
 * Checks the docblocks library from input text to output file: reading JSON with Python's messages
 * and printed forms, turning content or Markdown into a JSON list of blocks, turning that list
 * into typed records, and resolving, reserving and writing output paths. Most reading checks are
 * tables of cases run through a parameterized test, with a PrintTo so that a failing case shows
 * its input or name. Expected blocks are written as JSON and compared as parsed values. The file
 * checks share a fixture that gives each test a new temporary folder and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <variant>

#include "docblocks/blocks.hpp"
#include "docblocks/content.hpp"
#include "docblocks/json_reader.hpp"
#include "docblocks/markdown.hpp"
#include "docblocks/output.hpp"
#include "docblocks/values.hpp"

using namespace corvane::docblocks;

namespace {

// One default-constructed TextForm serves all checks that turn values into text, so their expected
// strings depend on its defaults.
const TextForm kForm;

// Expected values go through Json's own parser and not through read_json, so a fault in the reader
// cannot also hide in the expectation.
Json parse(const char* json) { return Json::parse(json); }

}  // namespace

// --- JSON as the interpreter reads it ---------------------------------------

struct JsonCase {
  const char* text;
  const char* printed;  // str() of the value read, or the error message
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the struct. Without it a failure would show the struct's raw bytes, here just pointers.
void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.text; }

class ReadsJson : public testing::TestWithParam<JsonCase> {};

// The comparison is on printed text, not on Json values, because that also pins the order of keys,
// the difference between 1000 and 1000.0, and NaN, which does not equal itself.
TEST_P(ReadsJson, PrintsLikeTheInterpreter) {
  const JsonRead r = read_json(GetParam().text);
  ASSERT_TRUE(r.ok()) << r.error->message;
  EXPECT_EQ(kForm.of(r.value), GetParam().printed);
}

// A repeated key keeps its first place and takes its last value: a, b, a with 1, 2, 3 prints as a:
// 3, b: 2. Integers beyond 64 bits keep all their digits, while 1e999 overflows to inf. A text on
// its own prints as it is, but inside a list it prints quoted and escaped, so only there does
// U+00A0 become \xa0. The expected "A" after the replacement character is a separate literal
// because A is a hex digit and would be taken into the \xBD escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadsJson,
    testing::Values(JsonCase{" [1, 2.50, 1e3, -0.0, true, false, null] ", "[1, 2.5, 1000.0, -0.0, True, False, None]"},
                    JsonCase{R"({"type": "h1", "text": "Hi"})", "{'type': 'h1', 'text': 'Hi'}"},
                    JsonCase{R"({"a": 1, "b": 2, "a": 3})", "{'a': 3, 'b': 2}"},
                    JsonCase{"[NaN, Infinity, -Infinity, 1e999, -1e-999]", "[nan, inf, -inf, inf, -0.0]"},
                    JsonCase{"12345678901234567890123", "12345678901234567890123"},
                    JsonCase{"[-12345678901234567890123, 18446744073709551615]",
                             "[-12345678901234567890123, 18446744073709551615]"},
                    JsonCase{R"("\ud83d\ude00 \u4e2d\t\/")", "\xF0\x9F\x98\x80 \xE4\xB8\xAD\t/"},
                    // A surrogate alone has no UTF-8 form: it reads as the replacement character.
                    JsonCase{R"("\ud800\u0041")",
                             "\xEF\xBF\xBD"
                             "A"},
                    JsonCase{R"(["it's", "say \"x\"", "both ' \"", "\u00a0\u200b\n"])",
                             R"(["it's", 'say "x"', 'both \' "', '\xa0\u200b\n'])"}));

struct JsonErrorCase {
  const char* text;
  const char* message;
  bool prefix_reads;  // the value at the start reads without the rest
};

void PrintTo(const JsonErrorCase& c, std::ostream* os) { *os << c.text; }

class RefusesJson : public testing::TestWithParam<JsonErrorCase> {};

TEST_P(RefusesJson, WithTheInterpretersMessage) {
  const JsonRead r = read_json(GetParam().text);
  // This must stop the test on failure, since the next lines dereference r.error, which a
  // successful read does not set.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->kind, JsonError::Kind::kSyntax);
  EXPECT_EQ(r.error->message, GetParam().message);
  // The same text goes through the prefix reader, which separates a broken value from a good one
  // with something after it: "[1] x" fails as a whole, yet its prefix [1] reads.
  EXPECT_EQ(read_json_prefix(GetParam().text).ok(), GetParam().prefix_reads);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesJson,
    testing::Values(
        JsonErrorCase{"", "Expecting value: line 1 column 1 (char 0)", false},
        JsonErrorCase{"{", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)", false},
        JsonErrorCase{R"({"a":1,})", "Expecting property name enclosed in double quotes: line 1 column 8 (char 7)",
                      false},
        JsonErrorCase{R"({"a":1)", "Expecting ',' delimiter: line 1 column 7 (char 6)", false},
        JsonErrorCase{R"({"a" 1})", "Expecting ':' delimiter: line 1 column 6 (char 5)", false},
        JsonErrorCase{"[1,]", "Expecting value: line 1 column 4 (char 3)", false},
        JsonErrorCase{"[1,\n 2 x]", "Expecting ',' delimiter: line 2 column 4 (char 7)", false},
        JsonErrorCase{R"("abc)", "Unterminated string starting at: line 1 column 1 (char 0)", false},
        JsonErrorCase{R"("a\x")", "Invalid \\escape: line 1 column 3 (char 2)", false},
        JsonErrorCase{R"("a\u12G4")", "Invalid \\uXXXX escape: line 1 column 4 (char 3)", false},
        JsonErrorCase{R"("\ud800\uZZZZ")", "Invalid \\uXXXX escape: line 1 column 9 (char 8)", false},
        JsonErrorCase{"\"a\x01\"", "Invalid control character at: line 1 column 3 (char 2)", false},
        JsonErrorCase{"-x", "Expecting value: line 1 column 1 (char 0)", false},
        // Places are counted in characters, not bytes.
        JsonErrorCase{"[\"\xE4\xB8\xAD\xE6\x96\x87\" x]", "Expecting ',' delimiter: line 1 column 7 (char 6)", false},
        JsonErrorCase{"1. First item", "Extra data: line 1 column 2 (char 1)", true},
        JsonErrorCase{"01", "Extra data: line 1 column 2 (char 1)", true},
        JsonErrorCase{"1e", "Extra data: line 1 column 2 (char 1)", true},
        JsonErrorCase{"[1] x", "Extra data: line 1 column 5 (char 4)", true}));

TEST(ReadsJsonPrefix, StopsAfterTheFirstValue) {
  const JsonRead r = read_json_prefix("[1, {\"a\": 2}] and a remark");
  ASSERT_TRUE(r.ok());
  // The end is the offset just past the value: the closing bracket is at 12, so the remark starts
  // at 13.
  EXPECT_EQ(r.end, 13u);
  EXPECT_EQ(kForm.of(r.value), "[1, {'a': 2}]");
  EXPECT_FALSE(read_json_prefix(" [1]").ok());  // no white space before the value
}

// These inputs fail with kValue instead of kSyntax. The distinction matters to read_content, which
// may take a syntax error as a sign of prose but has to report a value error.
TEST(ReadsJson, ValuesTheInterpreterRefusesAreValueErrors) {
  // Both sides of the limit are checked: 4301 digits fail even inside a list, and 4300 digits
  // still read.
  const JsonRead digits = read_json("[" + std::string(4301, '7') + "]");
  ASSERT_FALSE(digits.ok());
  EXPECT_EQ(digits.error->kind, JsonError::Kind::kValue);
  EXPECT_EQ(digits.error->message,
            "Exceeds the limit (4300 digits) for integer string conversion: value has 4301 "
            "digits; use sys.set_int_max_str_digits() to increase the limit");
  EXPECT_TRUE(read_json(std::string(4300, '7')).ok());

  // The brackets are never closed, so the depth error has to come up before the reader reaches the
  // end of the text and reports a missing value. Exactly kMaxJsonDepth levels, properly closed,
  // must still read.
  const JsonRead deep = read_json(std::string(kMaxJsonDepth + 1, '['));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error->kind, JsonError::Kind::kValue);
  EXPECT_EQ(deep.error->message, "maximum recursion depth exceeded while decoding a JSON array from a unicode string");
  const std::string nested = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(read_json(nested).ok());
}

TEST(ReadsJson, MalformedUtf8InsideTextsBecomesReplacementCharacters) {
  // FF can never occur in UTF-8, and C3 starts a two-byte sequence that the quote does not
  // continue. Each gives one replacement character, and the quote must not be swallowed as a
  // continuation byte, or the text would be unterminated.
  const JsonRead r = read_json("\"a\xFF\xC3\"");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.get<std::string>(), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

// --- values as the writers see them -----------------------------------------

TEST(Values, TruthWalkAndNumbers) {
  for (const char* falsy : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) {
    EXPECT_FALSE(truthy(parse(falsy))) << falsy;
  }
  // A text is true when it is not empty, whatever it says, so "0" counts as true. A list or object
  // is true once it has an entry, even a false one.
  for (const char* truthy_text : {"true", "-1", "0.5", "\"0\"", "[0]", "{\"a\": 0}"}) {
    EXPECT_TRUE(truthy(parse(truthy_text))) << truthy_text;
  }
  // NaN goes through read_json because it is not standard JSON. It differs from zero, so it counts
  // as true.
  EXPECT_TRUE(truthy(read_json("NaN").value));

  // Walking a text gives whole characters, not bytes: the three bytes of U+4E2D stay together.
  // Walking an object gives its keys and leaves out the values.
  EXPECT_EQ(kForm.of(Json(walk(parse(R"("a\u4e2d")")))), "['a', '\xE4\xB8\xAD']");
  EXPECT_EQ(kForm.of(Json(walk(parse(R"({"x": 1, "y": 2})")))), "['x', 'y']");
  for (const auto& [value, message] : {std::pair{"5", "'int' object is not iterable"},
                                       {"2.5", "'float' object is not iterable"},
                                       {"true", "'bool' object is not iterable"},
                                       {"null", "'NoneType' object is not iterable"}}) {
    try {
      walk(parse(value));
      // Without this line a walk that returned normally would pass unnoticed, because the message
      // is only checked in the handler.
      ADD_FAILURE() << value;
    } catch (const ValueTypeError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }

  EXPECT_EQ(number_of(parse("true")), 1.0);
  EXPECT_EQ(number_of(parse("400")), 400.0);
  // A text of digits is not converted to a number, although true counts as 1.
  EXPECT_EQ(number_of(parse("\"400\"")), std::nullopt);
}

// --- the content parameter ---------------------------------------------------

struct ContentCase {
  const char* name;
  const char* content;
  const char* blocks;  // JSON of the block list, or nullptr when an error is expected
  const char* error = nullptr;
};

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class ReadsContentAsMarkdown : public testing::TestWithParam<ContentCase> {};

TEST_P(ReadsContentAsMarkdown, GivesTheBlocks) {
  const Content c = read_content(GetParam().content, ContentRules{}, kForm);
  ASSERT_FALSE(c.error) << *c.error;
  EXPECT_EQ(c.blocks, parse(GetParam().blocks));
}

// A list or object at the start is taken even with remarks behind it, and the remarks are dropped.
// An object is not read as a block: its printed form becomes the text of one body. A number, word
// or quoted text counts as JSON only when it is the whole content, so "true" gives "True" while
// "true story" stays as written. A list that fails to parse, such as "[1, 2", falls back to prose.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadsContentAsMarkdown,
    testing::Values(
        ContentCase{"empty", "  \n ", "[]"},
        ContentCase{"list_with_remarks", "\n  [{\"type\": \"h1\", \"text\": \"T\"}] Here is your document.",
                    R"([{"type": "h1", "text": "T"}])"},
        ContentCase{"object_alone", R"({"type": "h1", "text": "Hi"})",
                    R"([{"type": "body", "text": "{'type': 'h1', 'text': 'Hi'}"}])"},
        ContentCase{"object_with_remarks", R"({"a": 1} and more)", R"([{"type": "body", "text": "{'a': 1}"}])"},
        ContentCase{"whole_json_text", R"("Quote")", R"([{"type": "body", "text": "Quote"}])"},
        ContentCase{"whole_json_number", "2024", R"([{"type": "body", "text": "2024"}])"},
        ContentCase{"whole_json_word", "true", R"([{"type": "body", "text": "True"}])"},
        // Text that merely begins like a JSON value is prose.
        ContentCase{"numbered_start", "1. First item\n2. Second",
                    R"([{"type": "numbered", "items": ["First item", "Second"]}])"},
        ContentCase{"number_start", "2024 annual report", R"([{"type": "body", "text": "2024 annual report"}])"},
        ContentCase{"word_start", "true story", R"([{"type": "body", "text": "true story"}])"},
        ContentCase{"quoted_start", "\"Quote\" said", R"([{"type": "body", "text": "\"Quote\" said"}])"},
        ContentCase{"heading", "# Title", R"([{"type": "h1", "text": "Title"}])"},
        ContentCase{"bracket_prose", "[Note] text", R"([{"type": "body", "text": "[Note] text"}])"},
        ContentCase{"broken_list", "[1, 2", R"([{"type": "body", "text": "[1, 2"}])"}));

TEST(ReadsContent, RefusedProseAnswersTheDecodersMessage) {
  // The second setting decides what happens to a plain value followed by more text. With true,
  // "2024 annual report" is refused as a whole; with false, further down, the 2024 is kept and the
  // rest dropped.
  const ContentRules refused{Prose::kRefused, true};
  const Content prose = read_content("  Hello world ", refused, kForm);
  // The message names char 0 although the H stands at index 2 of the raw content, so surrounding
  // white space does not shift the reported place.
  EXPECT_EQ(prose.error, "Expecting value: line 1 column 1 (char 0)");
  const Content empty = read_content("", refused, kForm);
  EXPECT_EQ(empty.error, "Expecting value: line 1 column 1 (char 0)");
  const Content scalar = read_content("2024 annual report", refused, kForm);
  // The four digits are followed by a space at char 4, and the error points past it to the a of
  // "annual" at char 5.
  EXPECT_EQ(scalar.error, "Extra data: line 1 column 6 (char 5)");
  const Content list = read_content("[{\"type\": \"body\"}] done", refused, kForm);
  ASSERT_FALSE(list.error);
  EXPECT_EQ(list.blocks, parse(R"([{"type": "body"}])"));

  // Keeping the value at the start: the number alone, the rest dropped.
  const Content kept = read_content("2024 annual report", {Prose::kRefused, false}, kForm);
  ASSERT_FALSE(kept.error);
  EXPECT_EQ(kept.blocks, parse(R"([{"type": "body", "text": "2024"}])"));
  // Here the lenient setting also beats Markdown: "true" is read as a value and printed as "True",
  // where the default rules keep the sentence as prose.
  const Content word = read_content("true story", {Prose::kMarkdown, false}, kForm);
  EXPECT_EQ(word.blocks, parse(R"([{"type": "body", "text": "True"}])"));
}

TEST(ReadsContent, ValuesTheInterpreterRefusesFailWhateverTheRules) {
  // The default rules accept prose, and 5000 digits could pass for a paragraph, but a kValue error
  // is returned as an error and not turned into a body.
  const Content c = read_content(std::string(5000, '1'), ContentRules{}, kForm);
  ASSERT_TRUE(c.error);
  EXPECT_TRUE(c.error->starts_with("Exceeds the limit (4300 digits)"));
}

TEST(ReadsContent, HostValuesThatAreNoListBecomeOneBody) {
  // A list passes through unchanged even when its entries are no blocks; sorting those out is left
  // to read_block, which reads a bare number to nothing.
  EXPECT_EQ(as_block_list(parse("[5, {}]"), kForm), parse("[5, {}]"));
  EXPECT_EQ(as_block_list(parse("null"), kForm), parse(R"([{"type": "body", "text": "None"}])"));
}

// --- Markdown ---------------------------------------------------------------

struct MarkdownCase {
  const char* name;
  const char* text;
  const char* blocks;
};

void PrintTo(const MarkdownCase& c, std::ostream* os) { *os << c.name; }

class ConvertsMarkdown : public testing::TestWithParam<MarkdownCase> {};

TEST_P(ConvertsMarkdown, ToBlocks) { EXPECT_EQ(markdown_to_blocks(GetParam().text), parse(GetParam().blocks)); }

// A line with pipes is a table header only if a separator line follows; later separators are
// ordinary rows, so "|---|---|" yields two "---" cells. Empty cells are dropped, which turns "| a
// || c |" into two cells and "| | |" into an empty row. Closing hashes are cut even without a
// space, so "## C#" gives "C". "***" does not end a paragraph and joins it, while a line starting
// with "---" does end it: "---x" is no divider but still begins a new body. "- - -" is read as a
// bullet first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertsMarkdown,
    testing::Values(
        MarkdownCase{"empty", "", "[]"}, MarkdownCase{"blank_lines", "\n  \n\t\n", "[]"},
        MarkdownCase{"paragraphs", "First line\nSecond line\n\nThird",
                     R"([{"type": "body", "text": "First line Second line"}, {"type": "body", "text": "Third"}])"},
        MarkdownCase{"list_kinds", "- a\n- b\n1. c\n2) d\n- e",
                     R"([{"type": "bullet", "items": ["a", "b"]}, {"type": "numbered", "items": ["c", "d"]},
                         {"type": "bullet", "items": ["e"]}])"},
        MarkdownCase{"blank_closes_list", "- a\n\n- b",
                     R"([{"type": "bullet", "items": ["a"]}, {"type": "bullet", "items": ["b"]}])"},
        MarkdownCase{"items_one_line", "- a\n  continued",
                     R"([{"type": "bullet", "items": ["a"]}, {"type": "body", "text": "continued"}])"},
        MarkdownCase{"indent_lost", "- top\n  - sub\n* star",
                     R"([{"type": "bullet", "items": ["top", "sub", "star"]}])"},
        MarkdownCase{"table", "| A | B |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\nAfter",
                     R"([{"type": "table", "headers": ["A", "B"], "rows": [["1", "2"], ["3", "4"]]},
                         {"type": "body", "text": "After"}])"},
        MarkdownCase{"table_second_separator", "| A | B |\n|---|---|\n| 1 | 2 |\n|---|---|",
                     R"([{"type": "table", "headers": ["A", "B"], "rows": [["1", "2"], ["---", "---"]]}])"},
        MarkdownCase{"table_cells", "a|b\n|:--|\n| a || c |\n| | |\n\nx",
                     R"([{"type": "table", "headers": ["a", "b"], "rows": [["a", "c"], []]},
                         {"type": "body", "text": "x"}])"},
        MarkdownCase{"table_closes_list", "- a\n| A |\n---",
                     R"([{"type": "bullet", "items": ["a"]}, {"type": "table", "headers": ["A"], "rows": []}])"},
        MarkdownCase{"pipes_without_separator", "a | b\nc | d",
                     R"([{"type": "body", "text": "a | b"}, {"type": "body", "text": "c | d"}])"},
        MarkdownCase{"heading_tails", "# Title ##\n## C#\n# ###\n### Three",
                     R"([{"type": "h1", "text": "Title"}, {"type": "h2", "text": "C"},
                         {"type": "h1", "text": ""}, {"type": "h3", "text": "Three"}])"},
        MarkdownCase{"not_headings", "#### Four\n#NoSpace",
                     R"([{"type": "body", "text": "#### Four"}, {"type": "body", "text": "#NoSpace"}])"},
        MarkdownCase{"quotes", ">\n>>quote\n> > two | pipes\n>\t> tab",
                     R"([{"type": "callout", "text": "", "style": "info"},
                         {"type": "callout", "text": "quote", "style": "info"},
                         {"type": "callout", "text": "two | pipes", "style": "info"},
                         {"type": "callout", "text": "> tab", "style": "info"}])"},
        MarkdownCase{"not_items", "1.first\n+ item\n-\titem",
                     R"([{"type": "body", "text": "1.first + item -\titem"}])"},
        MarkdownCase{"dividers", "Text\n***\n\nText\n---\n- - -\n___",
                     R"([{"type": "body", "text": "Text ***"}, {"type": "body", "text": "Text"},
                         {"type": "divider"}, {"type": "bullet", "items": ["- -"]}, {"type": "divider"}])"},
        MarkdownCase{"paragraph_stops", "p\n# h\np\n- b\np\n3) n\np\n> q\np\n---x",
                     R"([{"type": "body", "text": "p"}, {"type": "h1", "text": "h"},
                         {"type": "body", "text": "p"}, {"type": "bullet", "items": ["b"]},
                         {"type": "body", "text": "p"}, {"type": "numbered", "items": ["n"]},
                         {"type": "body", "text": "p"}, {"type": "callout", "text": "q", "style": "info"},
                         {"type": "body", "text": "p"}, {"type": "body", "text": "---x"}])"},
        MarkdownCase{"crlf", "# T\r\n- a\r\n- b\r\n\r\nx\r\ny\r\n",
                     R"([{"type": "h1", "text": "T"}, {"type": "bullet", "items": ["a", "b"]},
                         {"type": "body", "text": "x y"}])"},
        // White space and digits as the interpreter's patterns know them.
        MarkdownCase{"unicode_space_and_digits",
                     "#\xE3\x80\x80\xE6\xA0\x87\xE9\xA2\x98\n\xD9\xA1.\xC2\xA0item\n\xE3\x80\x80- x\xE3\x80\x80",
                     R"([{"type": "h1", "text": "\u6807\u9898"}, {"type": "numbered", "items": ["item"]},
                         {"type": "bullet", "items": ["x"]}])"}));

// --- block records -----------------------------------------------------------

TEST(ReadsBlocks, KnownTypesBecomeRecords) {
  const auto blocks = read_blocks(parse(R"([
      {"type": "h2", "text": 42}, {"text": "no type"}, {"type": "h1"},
      {"type": "bullet", "items": "ab"}, {"type": "numbered", "items": [1, 2.5, null]},
      {"type": "table", "headers": ["A", "B"], "rows": [[1, "x", true], []]},
      {"type": "image", "path": "/p.png", "width": "400"}, {"type": "image", "path": 5},
      {"type": "divider"}, {"type": "pagebreak"}, {"type": "spacer"},
      {"type": "callout", "text": "c"}, {"type": "callout", "style": 3}])"),
                                  kForm);
  // A wrong count has to stop the test here, because the checks below index up to 12 and would
  // read past the end.
  ASSERT_EQ(blocks.size(), 13u);
  EXPECT_EQ(std::get<Heading>(blocks[0]).level, 2);
  EXPECT_EQ(std::get<Heading>(blocks[0]).text, "42");
  EXPECT_EQ(std::get<Body>(blocks[1]).text, "no type");
  EXPECT_EQ(std::get<Heading>(blocks[2]).text, "");
  // Items are walked, not required to be a list, so the text "ab" gives one item per character.
  EXPECT_EQ(std::get<ItemList>(blocks[3]).items, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(std::get<ItemList>(blocks[4]).numbered);
  EXPECT_EQ(std::get<ItemList>(blocks[4]).items, (std::vector<std::string>{"1", "2.5", "None"}));
  const auto& table = std::get<Table>(blocks[5]);
  EXPECT_EQ(table.headers, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0], (std::vector<std::string>{"1", "x", "True"}));
  EXPECT_TRUE(table.rows[1].empty());
  EXPECT_EQ(std::get<Image>(blocks[6]).path, "/p.png");
  // The width stays the Json value it was, here a text, and is not turned into a number at this
  // stage.
  EXPECT_EQ(std::get<Image>(blocks[6]).width, Json("400"));
  // A path that is not a text becomes empty, unlike heading text, where the number 42 is printed
  // as "42".
  EXPECT_EQ(std::get<Image>(blocks[7]).path, "");
  EXPECT_FALSE(std::get<Image>(blocks[7]).width);
  EXPECT_TRUE(std::holds_alternative<Divider>(blocks[8]));
  EXPECT_TRUE(std::holds_alternative<PageBreak>(blocks[9]));
  EXPECT_FALSE(std::get<Spacer>(blocks[10]).height);
  EXPECT_EQ(std::get<Callout>(blocks[11]).style, "info");
  // The default style "info" applies only when the key is missing; a style that is present but not
  // a text reads as empty.
  EXPECT_EQ(std::get<Callout>(blocks[12]).style, "");
}

// Type names are case-sensitive, and a type of null is not the same as a missing one, which would
// read as a body. A table with false headers is given up before its rows are looked at, so headers
// 0 with rows 5 reads to nothing instead of throwing on the 5.
TEST(ReadsBlocks, UnknownEntriesAndEmptyTablesReadToNothing) {
  for (const char* entry : {R"({"type": "H1"})", R"({"type": "Body"})", R"({"type": null})", R"({"type": "quote"})",
                            R"("text")", "[1]", "7", R"({"type": "table", "headers": [], "rows": [["x"]]})",
                            R"({"type": "table", "headers": 0, "rows": 5})", R"({"type": "table"})"}) {
    EXPECT_FALSE(read_block(parse(entry), kForm)) << entry;
  }
}

// The counterpart to empty tables: headers of 5 count as true, so they are walked and throw. A key
// that is present with null also throws and is not treated as missing.
TEST(ReadsBlocks, ValuesThatCannotBeWalkedAreTypeErrors) {
  for (const char* entry : {R"({"type": "bullet", "items": null})", R"({"type": "numbered", "items": 3})",
                            R"({"type": "table", "headers": 5})", R"({"type": "table", "headers": ["A"], "rows": [1]})",
                            R"({"type": "table", "headers": ["A"], "rows": null})"}) {
    EXPECT_THROW(read_block(parse(entry), kForm), ValueTypeError) << entry;
  }
}

// --- output files --------------------------------------------------------------

namespace {

namespace fs = std::filesystem;

// Owns a temporary folder for one test; root_ holds its resolved path and is the base of the paths
// the tests create.
class OutputFiles : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/docblocks_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // resolve_path follows symbolic links, so root_ has to be free of them too; where /tmp is
    // itself a link, the expected paths would otherwise not match.
    root_ = fs::canonical(pattern).string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // A file that cannot be opened also reads as an empty string, so an empty result does not prove
  // that the file exists.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next line runs. Existing content is replaced.
  static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  std::string root_;
};

}  // namespace

TEST_F(OutputFiles, PathsResolveAsTheInterpreterResolvesThem) {
  fs::create_directories(root_ + "/real");
  fs::create_directory_symlink(root_ + "/real", root_ + "/link");
  // The link is followed to /real, and "new" is then cancelled by the ".." although it does not
  // exist. Missing parts are therefore no error, as the next line shows too.
  EXPECT_EQ(resolve_path(root_ + "/link/new/../doc.pdf"), root_ + "/real/doc.pdf");
  EXPECT_EQ(resolve_path(root_ + "/link/missing/"), root_ + "/real/missing");
  EXPECT_EQ(resolve_path(""), fs::current_path().string());
  // The explicit length 3 keeps the zero byte in the string; built from the literal alone it would
  // end after the a.
  EXPECT_THROW(resolve_path(std::string("a\0b", 3)), FileError);

  const char* home = std::getenv("HOME");
  // The value is copied because the pointer from getenv may become invalid once setenv changes the
  // variable.
  const std::string saved = home ? home : "";
  // The trailing slash is deliberate input: the expanded path must still have a single slash
  // before "out", and "~" alone must lose it.
  setenv("HOME", (root_ + "/link/").c_str(), 1);
  // expand_user only replaces the tilde and leaves the link in place; resolve_path does both,
  // which is why the next result starts at /real.
  EXPECT_EQ(expand_user("~/out/r.pdf"), root_ + "/link/out/r.pdf");
  EXPECT_EQ(resolve_path("~/out/r.pdf"), root_ + "/real/out/r.pdf");
  EXPECT_EQ(expand_user("~"), root_ + "/link");
  EXPECT_EQ(expand_user("a/~"), "a/~");
  // An unknown user name leaves the path as it was instead of raising an error.
  EXPECT_EQ(expand_user("~no_such_user_here/x"), "~no_such_user_here/x");
  // This expects the root account's home to be /root, as is usual on Linux.
  EXPECT_EQ(expand_user("~root/x"), "/root/x");
  // HOME belongs to the whole process, so it is put back for later tests, and removed again if it
  // was not set, since an empty value is not the same as none.
  if (home)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST_F(OutputFiles, FoldersAreMadeWithTheirParents) {
  make_folders(root_ + "/a/b/c");
  make_folders(root_ + "/a/b/c");  // an existing folder is no error
  EXPECT_TRUE(fs::is_directory(root_ + "/a/b/c"));
  write(root_ + "/file", "x");
  try {
    make_folders(root_ + "/file/sub");
    ADD_FAILURE();
  } catch (const FileError& e) {
    // The message quotes the full path that was asked for, not the file in the middle that blocks
    // it.
    EXPECT_EQ(std::string(e.what()), "[Errno 20] Not a directory: '" + root_ + "/file/sub'");
  }
  // Only an existing folder is accepted silently; an ordinary file under the requested name is an
  // error.
  EXPECT_THROW(make_folders(root_ + "/file"), FileError);
  EXPECT_EQ(parent_folder(root_ + "/a/doc.pdf"), root_ + "/a");
  EXPECT_EQ(parent_folder("doc.pdf"), ".");
}

TEST_F(OutputFiles, DocumentsOfOneSecondGetNamesOfTheirOwn) {
  // Nothing is written between the three calls, so the reservation itself has to claim the name.
  // The first gets the plain name and the numbering starts at _2.
  const std::string first = reserve_default_file(root_, "doc_", 1700000000, ".pdf");
  const std::string second = reserve_default_file(root_, "doc_", 1700000000, ".pdf");
  const std::string third = reserve_default_file(root_, "doc_", 1700000000, ".pdf");
  EXPECT_EQ(first, root_ + "/doc_1700000000.pdf");
  EXPECT_EQ(second, root_ + "/doc_1700000000_2.pdf");
  EXPECT_EQ(third, root_ + "/doc_1700000000_3.pdf");
  // The folder must exist beforehand; reserving a name does not create it.
  EXPECT_THROW(reserve_default_file(root_ + "/missing", "doc_", 1, ".pdf"), FileError);
}

TEST_F(OutputFiles, AFailedWriteLeavesTheEarlierDocument) {
  const std::string target = root_ + "/doc.pdf";
  write(target, "earlier");
  {
    StagedFile staged(target);
    std::fputs("half", staged.stream());
    // The temporary file lies beside the target and so on the same file system, which is what a
    // rename needs to replace a file in one step.
    EXPECT_EQ(parent_folder(staged.temp_path()), root_);
  }  // dropped: a failure before commit
  EXPECT_EQ(read(target), "earlier");
  // One entry left means that the temporary file went away with the dropped object; after the
  // commit below the same count shows that it did not remain beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);

  {
    StagedFile staged(target);
    std::fputs("new", staged.stream());
    staged.commit();
  }
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);

  // A reserved default name goes away with a failed write.
  const std::string reserved = reserve_default_file(root_, "doc_", 5, ".pdf");
  { StagedFile staged(reserved, true); }
  // With true as the second argument, dropping the object also removes the target, since it was
  // only a placeholder. Without it, as in the first block, an earlier document stays.
  EXPECT_FALSE(fs::exists(reserved));
  // A missing folder is reported on construction, before any content is produced.
  EXPECT_THROW(StagedFile(root_ + "/missing/doc.pdf"), FileError);
}
