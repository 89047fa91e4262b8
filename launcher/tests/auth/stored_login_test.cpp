/*
 * Tests the auth.json record that keeps a sign-in across starts: save_stored_login writes the
 * refresh token, protected under a key from a TokenKeyStore, together with the player's name and
 * uuid; read_stored_refresh_token reads the token back; and delete_stored_login removes the file.
 * Most tests use a MemoryKeyStore inside a sandboxed data folder, and they judge each save by the
 * file it leaves behind, not by any return value. stored_from_json's decoding rules are checked
 * case by case, and the last test uses the real keyring.
 */
#include "auth/stored_login.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "auth/sign_in_fixtures.hpp"
#include "core/data_dir.hpp"
#include "platform/files.hpp"
#include "support/sandbox.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using testing::MemoryKeyStore;

// The access token is here only to show that it never reaches the file.
const Session steve{"Steve", "0123abcd", "mc-access"};

// Dereferences without a check, so it is only for tests that expect the file to exist.
std::string auth_file() { return *files::read_file(auth_path()); }

class StoredLoginTest : public ::testing::Test {
  protected:
    testing::Sandbox sandbox;
    MemoryKeyStore keys;
};

TEST_F(StoredLoginTest, SavesTheCompactFileWithTheTokenProtected) {
    save_stored_login(keys, "ms-refresh", steve);

    const std::string text = auth_file();
    // The token is written with the "vtp1:" prefix, followed by the name and uuid in plain text in
    // that order; neither the refresh token nor the access token appears in the text.
    EXPECT_TRUE(text.starts_with(R"({"refresh_token":"vtp1:)")) << text;
    EXPECT_TRUE(text.ends_with(R"(","name":"Steve","uuid":"0123abcd"})")) << text;
    EXPECT_EQ(text.find("ms-refresh"), std::string::npos);
    EXPECT_EQ(text.find("mc-access"), std::string::npos);
    // The file must be readable and writable by its owner only; masking with perms::all drops the
    // special bits before comparing.
    EXPECT_EQ(fs::status(auth_path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    auto token = read_stored_refresh_token(keys);
    ASSERT_TRUE(token) << token.error().chain_text();
    EXPECT_EQ(*token, "ms-refresh");
}

TEST_F(StoredLoginTest, AnEmptyTokenIsStoredProtectedToo) {
    // An empty token is protected too; value_or("unread") tells a token that reads back empty from
    // a read that failed.
    save_stored_login(keys, "", steve);
    EXPECT_TRUE(auth_file().starts_with(R"({"refresh_token":"vtp1:)"));
    EXPECT_EQ(read_stored_refresh_token(keys).value_or("unread"), "");
}

TEST_F(StoredLoginTest, WithoutAKeyTheSaveIsSkippedAndTheOldFileStays) {
    // With the key store unavailable the save writes nothing: no new file is made, and below an
    // existing file keeps its text.
    keys.available = false;
    save_stored_login(keys, "ms-refresh", steve);
    EXPECT_FALSE(fs::exists(auth_path()));

    const std::string older = R"({"refresh_token":"old","name":"Alex","uuid":"u"})";
    sandbox.write("data/VantoraLauncher/auth.json", older);
    save_stored_login(keys, "ms-refresh", steve);
    EXPECT_EQ(auth_file(), older);
}

TEST_F(StoredLoginTest, AFileOfTheOlderPlainFormIsReadAndRewrittenProtected) {
    sandbox.write("data/VantoraLauncher/auth.json",
                  R"({"refresh_token":"plain-old","name":"Alex","uuid":"u"})");
    // The older plain object is read without needing the key.
    EXPECT_EQ(read_stored_refresh_token(keys).value_or(""), "plain-old");

    // The next save replaces the plain token with a protected one that still reads back the same.
    save_stored_login(keys, "plain-old", steve);
    EXPECT_EQ(auth_file().find("plain-old"), std::string::npos);
    EXPECT_EQ(read_stored_refresh_token(keys).value_or(""), "plain-old");
}

TEST_F(StoredLoginTest, AProtectedTokenWithoutItsKeyIsUnusable) {
    save_stored_login(keys, "ms-refresh", steve);
    // A store holding no key and a store holding a different random key both fail to read the
    // token, and so does the original store once it is unavailable.
    MemoryKeyStore other_keyring;  // the key is gone, or another one was made
    EXPECT_FALSE(read_stored_refresh_token(other_keyring));
    other_keyring.key = *token_protection::random_key();
    EXPECT_FALSE(read_stored_refresh_token(other_keyring));
    keys.available = false;
    EXPECT_FALSE(read_stored_refresh_token(keys));
}

TEST_F(StoredLoginTest, NoFileMeansNoStoredSignIn) {
    EXPECT_FALSE(read_stored_refresh_token(keys));
}

TEST_F(StoredLoginTest, SavingCreatesAMissingDataFolder) {
    // The data root does not exist yet, so the save has to create its folders.
    ASSERT_FALSE(fs::exists(sandbox.data_root()));
    save_stored_login(keys, "ms-refresh", steve);
    EXPECT_TRUE(fs::exists(auth_path()));
}

TEST_F(StoredLoginTest, AWriteTheDiskRefusesIsIgnored) {
    // The data root is a file: neither the folders nor "auth.json" can be made.
    sandbox.write("data/VantoraLauncher", "not a folder");
    // The save gives up without a file; the read that follows answers none.
    save_stored_login(keys, "ms-refresh", steve);
    EXPECT_FALSE(read_stored_refresh_token(keys));
}

TEST_F(StoredLoginTest, AnExtraKeyIsReadAndTheNextSaveWritesTheThreeKeysOnly) {
    sandbox.write("data/VantoraLauncher/auth.json",
                  R"({"refresh_token":"plain","extra":[1,2],"name":"Alex","uuid":"u"})");
    // Extra keys are accepted on read.
    EXPECT_EQ(read_stored_refresh_token(keys).value_or(""), "plain");
    save_stored_login(keys, "plain", steve);
    // The next save writes only the token, name and uuid.
    EXPECT_EQ(auth_file().find("extra"), std::string::npos);
}

TEST_F(StoredLoginTest, DeleteRemovesOnlyTheSignInFile) {
    save_stored_login(keys, "ms-refresh", steve);
    sandbox.write("data/VantoraLauncher/config.json", "{}");
    EXPECT_TRUE(delete_stored_login());
    EXPECT_FALSE(fs::exists(auth_path()));
    // Only auth.json is removed; config.json beside it stays.
    EXPECT_TRUE(fs::exists(config_path()));
    EXPECT_FALSE(delete_stored_login());  // nothing left to remove
}

struct DecodeCase {
    const char* label;
    const char* bytes;
    bool readable;
};

// An object in any key order, with surrounding white space or extra keys, and an array of exactly
// three strings are readable; duplicate or missing keys, wrong or null types, arrays of the wrong
// length, trailing text and empty input are not.
TEST(StoredFromJson, FollowsTheRecordRules) {
    const DecodeCase cases[] = {
        {"object", R"({"refresh_token":"t","name":"n","uuid":"u"})", true},
        {"keys in another order, white space around",
         " \n{\"uuid\":\"u\",\"name\":\"n\",\"refresh_token\":\"t\"}\t", true},
        {"array of the three strings", R"(["t","n","u"])", true},
        {"extra key", R"({"refresh_token":"t","name":"n","uuid":"u","x":null})", true},
        {"name twice", R"({"refresh_token":"t","name":"n","name":"m","uuid":"u"})", false},
        {"uuid missing", R"({"refresh_token":"t","name":"n"})", false},
        {"token not a string", R"({"refresh_token":5,"name":"n","uuid":"u"})", false},
        {"null name", R"({"refresh_token":"t","name":null,"uuid":"u"})", false},
        {"array of two", R"(["t","n"])", false},
        {"array of four", R"(["t","n","u","x"])", false},
        {"trailing characters", R"({"refresh_token":"t","name":"n","uuid":"u"} x)", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        auto stored = stored_from_json(c.bytes);
        EXPECT_EQ(stored.has_value(), c.readable) << c.label;
        if (stored) {
            EXPECT_EQ(stored->refresh_token, "t") << c.label;
            EXPECT_EQ(stored->name, "n") << c.label;
            EXPECT_EQ(stored->uuid, "u") << c.label;
        }
    }
}

TEST(StoredFromJson, NamesTheRecordInItsErrors) {
    auto stored = stored_from_json(R"("just text")");
    ASSERT_FALSE(stored);
    // The error chain names the record type, here for a JSON string where an object or array is
    // needed.
    EXPECT_NE(stored.error().chain_text().find("struct Stored"), std::string::npos)
        << stored.error().chain_text();
}

TEST(StoredLoginFile, AnUndecodableFileIsNoStoredSignIn) {
    testing::Sandbox sandbox;
    MemoryKeyStore keys;
    sandbox.write("data/VantoraLauncher/auth.json",
                  R"({"refresh_token":"t","name":"n","name":"m","uuid":"u"})");
    // A duplicated key makes the whole file unreadable instead of picking one of the values.
    EXPECT_FALSE(read_stored_refresh_token(keys));
}

TEST(Profile, GoesToThePageAsNameThenUuid) {
    EXPECT_EQ(profile_to_json(session_profile(steve)), R"({"name":"Steve","uuid":"0123abcd"})");
    // Name comes before uuid; quotes inside a name are escaped, and an empty uuid is kept as an
    // empty string.
    EXPECT_EQ(profile_to_json(Profile{"a\"b", ""}), R"({"name":"a\"b","uuid":""})");
}

// The user's real keyring, as the sign-in commands use it (needs a session bus with a keyring).
TEST(KeyringStoredLogin, ProtectsWithAKeyKeptInTheKeyring) {
    // Needs a session bus; each store is made with a 20-second duration for its keyring calls.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    testing::Sandbox sandbox;
    auto keyring = secrets::keyring_key_store(std::chrono::seconds(20));
    save_stored_login(*keyring, "ms-refresh", steve);
    // The file exists only if the keyring kept the key, since without one the save is skipped.
    ASSERT_TRUE(fs::exists(auth_path())) << "the keyring refused to keep the key";
    EXPECT_EQ(auth_file().find("ms-refresh"), std::string::npos);

    // A new store object, as at the next start, finds the same key.
    auto next_start = secrets::keyring_key_store(std::chrono::seconds(20));
    // A store made separately finds the same key and reads the token back.
    auto token = read_stored_refresh_token(*next_start);
    ASSERT_TRUE(token) << token.error().chain_text();
    EXPECT_EQ(*token, "ms-refresh");
}

}  // namespace
}  // namespace vantora
