/*
 * Tests random_url_token: the token length must match unpadded base64url of the requested byte
 * count, and 200 draws of 32 bytes must use only URL-safe characters and all differ.
 */
#include "platform/random_text.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vantora {
namespace {

constexpr std::string_view url_safe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Unpadded base64url needs ceil(4n/3) characters: 16 bytes give 21.33, so 22, where padding would
// make 24. On failure value_or("") gives size 0, which never matches.
TEST(RandomUrlToken, IsUnpaddedBase64UrlOfItsBytes) {
    const std::pair<std::size_t, std::size_t> lengths[] = {
        {1, 2}, {2, 3}, {3, 4}, {16, 22}, {32, 43}};
    for (const auto& [bytes, characters] : lengths)
        EXPECT_EQ(random_url_token(bytes).value_or("").size(), characters) << bytes;
}

// Enough draws that a '+', '/' or '=' left over from plain base64 would show.
TEST(RandomUrlToken, DrawsUrlSafeTextNeverTheSameTwice) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto token = random_url_token(32);
        ASSERT_TRUE(token) << token.error().chain_text();
        EXPECT_EQ(token->find_first_not_of(url_safe), std::string::npos) << *token;
        seen.insert(*token);
    }
    // A set of 200 entries shows that no token repeated.
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace vantora
