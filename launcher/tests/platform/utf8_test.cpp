// The UTF-8 check of text files and the lossy reading of outside bytes.
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantora {
namespace {

const std::string replacement = "\xEF\xBF\xBD";

TEST(IsValidUtf8, AcceptsWellFormedAndRefusesEveryIllFormedShape) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"Monde refondu · moddé … — 🚀", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xEF\xBB\xBF{}", true},    // a byte-order mark is valid UTF-8
        {"\xFF", false},
        {"\x80", false},              // lone continuation byte
        {"\xC3", false},              // cut short
        {"\xE2\x80", false},          // cut short
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong
        {"\xF0\x80\x80\xAF", false},  // overlong
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xC3\x28", false},  // bad continuation
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

struct TextCase {
    std::string input;
    std::string output;
};

TEST(Utf8Lossy, ReplacesEachInvalidSequenceOnce) {
    const TextCase cases[] = {
        {"plain é ✓ 😀", "plain é ✓ 😀"},
        {"a\xC3", "a" + replacement},                               // cut short at the end
        {"\xE2\x82z", replacement + "z"},                           // valid prefix, then a stop
        {"\xC0\xAF", replacement + replacement},                    // overlong lead
        {"\xED\xA0\x80", replacement + replacement + replacement},  // surrogate
        {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},  // > U+10FFFF
        {"\x80x", replacement + "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.input), c.output) << c.input;
}

}  // namespace
}  // namespace vantora
