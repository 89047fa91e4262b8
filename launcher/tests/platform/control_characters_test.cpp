// Control characters from outside text are written escaped wherever a message quotes it.
#include "platform/control_characters.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.hpp"

namespace {

using namespace std::string_literals;

// Each case pairs a raw text with its expected escaped form. Where the two are equal the text
// holds no control character, and the second test relies on that equality.
struct EscapeCase {
    std::string text;
    std::string shown;
};

const EscapeCase escape_cases[] = {
    {"mods/a.jar", "mods/a.jar"},
    {"é … — · ✓", "é … — · ✓"},
    {"\xff\xfe not UTF-8", "\xff\xfe not UTF-8"},
    {"back\\slash \\u001b", "back\\slash \\u001b"},
    {"mods/\x1b]0;owned\x07\x1b[2Jx.jar", "mods/\\u001b]0;owned\\u0007\\u001b[2Jx.jar"},
    {"a\0b"s, "a\\u0000b"},
    {"line\r\nbreak\ttab", "line\\u000d\\u000abreak\\u0009tab"},
    {"\x1f\x7f", "\\u001f\\u007f"},
    // C1, here in UTF-8: a UTF-8 terminal reads U+009B as "ESC [" and U+009D as "ESC ]".
    {"AB\u009b5;30H", "AB\\u009b5;30H"},
    {"x\u009d2;OWNED\u009c/../y", "x\\u009d2;OWNED\\u009c/../y"},
    {"\u0080\u009f", "\\u0080\\u009f"},
    // The characters around C1, and bytes that only look like it, stay.
    {"\xc2\xa0 \xc2\xbf \xc3\x9b \x9b \xc2", "\xc2\xa0 \xc2\xbf \xc3\x9b \x9b \xc2"},
};

TEST(EscapeControlCharacters, WritesEachControlCharacterEscapedAndKeepsTheRest) {
    for (const auto& [text, shown] : escape_cases) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(vantora::escape_control_characters(text), shown);
    }
}

TEST(EscapeControlCharacters, TellsTheTextsThatHoldAControlCharacter) {
    for (const auto& [text, shown] : escape_cases) {
        SCOPED_TRACE(shown);
        // has_control_character is true exactly where escaping changes the text.
        EXPECT_EQ(vantora::has_control_character(text), text != shown);
    }
}

TEST(EscapeControlCharacters, AnErrorKeepsItsMessagesAndContextsEscaped) {
    // Each context call wraps the error in an outer message. chain() lists the outermost first,
    // which is why "dehors", added last, comes first. chain_text() joins the chain with ": ".
    const vantora::Error error =
        vantora::Error("x\x1b[2J").context("entrée refusée : \x07"s).context("dehors\0"s);
    EXPECT_EQ(error.chain(), (std::vector<std::string>{"dehors\\u0000", "entrée refusée : \\u0007",
                                                       "x\\u001b[2J"}));
    EXPECT_EQ(error.chain_text(), "dehors\\u0000: entrée refusée : \\u0007: x\\u001b[2J");
    const auto failed = vantora::fail("chemin refusé : {}",
                                      "\x1b]0;t\x07\xc2\x9d"
                                      "0;u"s);
    EXPECT_EQ(failed.error().outermost(), "chemin refusé : \\u001b]0;t\\u0007\\u009d0;u");
}

}  // namespace
