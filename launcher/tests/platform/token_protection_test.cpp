/*
 * Tests sealing a token with a Key: protect gives text marked "vtp1:", is_protected tells sealed
 * text from plain, and unprotect restores the token. Damaged text, text too short to hold a nonce
 * and tag, and sealing under a different key must all be refused, and each sealing must differ.
 */
#include "platform/token_protection.hpp"

#include <gtest/gtest.h>

namespace vantora::token_protection {
namespace {

// Every byte of the key is set to fill, giving repeatable, distinct keys for the tests.
Key fixed_key(std::uint8_t fill) {
    Key key{};
    key.fill(fill);
    return key;
}

TEST(TokenProtection, RoundTripsAndNeverShowsTheToken) {
    const Key key = fixed_key(7);
    // The tokens include an empty one, non-ASCII characters, a control byte and quotes.
    for (const std::string token :
         {"M.C5_BAY.refresh-token-value", "", "é ✓ \x01 with \"quotes\""}) {
        auto sealed = protect(token, key);
        ASSERT_TRUE(sealed) << sealed.error().chain_text();
        EXPECT_TRUE(sealed->starts_with("vtp1:"));
        EXPECT_TRUE(is_protected(*sealed));
        // The empty token is skipped because find("") always matches at position 0.
        if (!token.empty()) {
            EXPECT_EQ(sealed->find(token), std::string::npos);
        }
        auto opened = unprotect(*sealed, key);
        ASSERT_TRUE(opened) << opened.error().chain_text();
        EXPECT_EQ(*opened, token);
    }
}

TEST(TokenProtection, EverySealingUsesAFreshNonce) {
    const Key key = fixed_key(1);
    // Sealing the same token twice with one key must give different texts, so each sealing carries
    // fresh random data.
    EXPECT_NE(*protect("same token", key), *protect("same token", key));
}

TEST(TokenProtection, APlainTokenIsToldApart) {
    EXPECT_FALSE(is_protected("M.C5_BAY.plain-refresh-token"));
    EXPECT_FALSE(is_protected(""));
    EXPECT_FALSE(unprotect("M.C5_BAY.plain-refresh-token", fixed_key(1)));
}

TEST(TokenProtection, RefusesAnotherKeyOrADamagedText) {
    const Key key = fixed_key(3);
    const std::string sealed = *protect("secret refresh token", key);
    std::string flipped = sealed;
    // The middle character becomes 'A', or 'B' if it already was 'A', so it always changes.
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';

    const std::pair<std::string, std::string> cases[] = {
        {"another key", sealed},
        {"flipped character", flipped},
        {"truncated", sealed.substr(0, sealed.size() - 4)},
        {"too short for nonce and tag", "vtp1:AAAA"},
        {"not base64", "vtp1:!!!!"},
        {"marker only", "vtp1:"},
    };
    for (const auto& [label, text] : cases) {
        // Only the "another key" case opens with fixed_key(4); the rest use the sealing key.
        const Key& used = label == "another key" ? fixed_key(4) : key;
        EXPECT_FALSE(unprotect(text, used)) << label;
    }
}

TEST(TokenProtection, RandomKeysDiffer) {
    auto first = random_key();
    auto second = random_key();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace vantora::token_protection
