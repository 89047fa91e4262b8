// Relative paths from documents: a control character anywhere keeps the path off the disk.
#include "core/relative_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantora {
namespace {

using namespace std::string_literals;

TEST(ContainedRelativePath, ControlCharactersAreNeverPartOfAPath) {
    struct Case {
        std::string path;
        bool contained;
    };
    const Case cases[] = {
        // The system call stops at the NUL: these would name "..", the folder itself, or
        // mods/a.jar.
        {"\0..\0"s, false},
        {"\0x"s, false},
        {"..\0"s, false},
        {"..\0/x"s, false},
        {"mods/a.jar\0.txt"s, false},
        {"lib/..\0.so"s, false},
        {"a\x01.jar", false},
        {"a\tb.jar", false},
        {"mods/\n.jar", false},
        {"a\x1f.jar", false},
        {"a\x7f.jar", false},
        {"a\xc2\x9b.jar", false},
        {"\xc2\x80", false},
        {"a\xc2\x9f.jar", false},
        // Printable bytes and UTF-8 characters are names like any other.
        {"a b.jar", true},
        {"a~.jar", true},
        {"ressources/é.ogg", true},
        {"a\xc2\xa0" "b.jar", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_contained_relative_path(c.path), c.contained)
            << ::testing::PrintToString(c.path);
}

}  // namespace
}  // namespace vantora
