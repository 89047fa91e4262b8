// Stand-ins for the sign-in tests: an in-memory token key store and the Microsoft, Xbox Live and
// Minecraft services on the loopback test server.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/endpoints.hpp"
#include "platform/secret_store.hpp"
#include "platform/token_protection.hpp"
#include "support/test_server.hpp"

namespace vantora::testing {

class MemoryKeyStore : public secrets::TokenKeyStore {
  public:
    bool available = true;  // false: behaves like a session without a Secret Service
    std::optional<token_protection::Key> key;

    Result<std::optional<token_protection::Key>> find_key() override {
        if (!available) return fail("no Secret Service");
        return key;
    }
    Result<token_protection::Key> find_or_create_key() override {
        if (!available) return fail("no Secret Service");
        if (!key) key = *token_protection::random_key();
        return *key;
    }
};

namespace sign_in_paths {
inline const std::string token = "/oauth20_token.srf";
inline const std::string authorize = "/oauth20_authorize.srf";
inline const std::string redirect = "/oauth20_desktop.srf";
inline const std::string xbox = "/user/authenticate";
inline const std::string xsts = "/xsts/authorize";
inline const std::string minecraft_login = "/authentication/login_with_xbox";
inline const std::string profile = "/minecraft/profile";
}  // namespace sign_in_paths

inline Reply json_reply(std::string body, int status = 200) {
    return reply(status, std::move(body), "application/json");
}

// Every service answers a player "Steve" who owns the game; a test replaces single answers.
class FakeSignInServices {
  public:
    explicit FakeSignInServices(TestServer& server) {
        reset();
        using namespace sign_in_paths;
        for (const auto& path : {token, xbox, xsts, minecraft_login, profile})
            server.route(path, [this, path](const Received&) { return reply(path); });
    }

    // Back to the answers of a player who owns the game.
    void reset() {
        using namespace sign_in_paths;
        set(token, json_reply(R"({"access_token":"ms-access","refresh_token":"ms-refresh-2"})"));
        set(xbox,
            json_reply(R"({"Token":"xbl-token","DisplayClaims":{"xui":[{"uhs":"hash-1"}]}})"));
        set(xsts,
            json_reply(R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"hash-2"}]}})"));
        set(minecraft_login, json_reply(R"({"access_token":"mc-access"})"));
        set(profile, json_reply(R"({"id":"0123abcd","name":"Steve"})"));
    }

    void set(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }

  private:
    Reply reply(const std::string& path) {
        std::lock_guard lock(mutex_);
        return replies_.at(path);
    }

    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
};

// The value of the `state` field that ends an address (an authorize address, or the request
// path of one); empty when there is none.
inline std::string state_of(std::string_view url) {
    const std::string_view field = "&state=";
    const auto at = url.rfind(field);
    return at == std::string_view::npos ? std::string()
                                        : std::string(url.substr(at + field.size()));
}

// The services' base addresses: build after the TestServer, which names itself for every one.
inline Endpoints test_endpoints() {
    auto endpoints = load_endpoints();
    if (!endpoints) throw std::runtime_error("endpoints: " + endpoints.error().chain_text());
    return *endpoints;
}

}  // namespace vantora::testing
