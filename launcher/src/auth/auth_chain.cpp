// Xbox Live user authentication → XSTS authorization → Minecraft services login → profile.
#include <fmt/core.h>

#include "auth/auth.hpp"
#include "auth/auth_replies.hpp"
#include "platform/utf8.hpp"

namespace vantora {
namespace {

using auth_replies::string_at;
using json::Node;

// The two XErr values that xsts_refusal_message gives their own message; any other value gets the
// generic refusal.
constexpr std::uint64_t xerr_no_xbox_account = 2148916233;  // 0x8015DC09
constexpr std::uint64_t xerr_child_account = 2148916238;    // 0x8015DC0E
// Counted in UTF-8 characters by first_characters, so the excerpt never cuts a character in half.
constexpr std::size_t login_error_excerpt = 300;            // characters of the refusal's body

struct XboxUser {
    std::string token;
    std::string user_hash;
};

struct XstsGrant {
    std::string token;
    std::string user_hash;
};

Node object_of(std::initializer_list<std::pair<std::string, Node>> members) {
    Node out = Node::object();
    for (const auto& member : members) out.members.push_back(member);
    return out;
}

Node text(std::string_view value) { return Node::from_string(std::string(value)); }

// A non-2xx status fails in error_for_status before the body is read. Both Token and the first xui
// entry's uhs are required.
Result<XboxUser> authenticate_xbox_user(const http::Client& client, const Endpoints& endpoints,
                                        std::string_view microsoft_access_token) {
    const Node body =
        object_of({{"Properties", object_of({{"AuthMethod", text("RPS")},
                                             {"SiteName", text(xbox_site_name)},
                                             {"RpsTicket", text(microsoft_access_token)}})},
                   {"RelyingParty", text(xbox_relying_party)},
                   {"TokenType", text("JWT")}});
    auto response = http::error_for_status(client.send(http::Request::post_json(
        join_url(endpoints.xbox_user_auth, "/user/authenticate"), json::write_sorted(body))));
    if (!response) return std::unexpected(std::move(response.error()));
    auto answer = auth_replies::json_body(*response);
    if (!answer) return std::unexpected(std::move(answer.error()));
    const auto* token = string_at(*answer, {"Token"});
    if (!token) return fail("Xbox Live échec");
    // A missing key, an empty xui array or a non-string at any step gives nullptr here, and the
    // step fails.
    const auto* user_hash = string_at(*answer, {"DisplayClaims", "xui", std::size_t{0}, "uhs"});
    if (!user_hash) return fail("uhs manquant");
    return XboxUser{*token, *user_hash};
}

// The status is not checked here, unlike the user step, so the XErr body of a refusal still gets
// parsed.
Result<XstsGrant> authorize_xsts(const http::Client& client, const Endpoints& endpoints,
                                 const XboxUser& user) {
    Node user_tokens = Node::array();
    user_tokens.items.push_back(text(user.token));
    const Node body = object_of(
        {{"Properties", object_of({{"SandboxId", text("RETAIL")}, {"UserTokens", user_tokens}})},
         {"RelyingParty", text(minecraft_relying_party)},
         {"TokenType", text("JWT")}});
    // A refusal comes with an error status and an XErr body: the body is what tells.
    auto response = client.send(http::Request::post_json(
        join_url(endpoints.xsts, "/xsts/authorize"), json::write_sorted(body)));
    if (!response) return std::unexpected(std::move(response.error()));
    auto answer = auth_replies::json_body(*response);
    if (!answer) return std::unexpected(std::move(answer.error()));
    // XErr counts only when the body is an object and the value is an unsigned integer. Any other
    // shape falls through to the Token check and fails there as "XSTS échec".
    const Node* xerr = answer->kind == Node::Kind::object ? answer->find("XErr") : nullptr;
    if (xerr && xerr->kind == Node::Kind::unsigned_integer)
        return fail("{}", xsts_refusal_message(xerr->unsigned_integer));
    const auto* token = string_at(*answer, {"Token"});
    if (!token) return fail("XSTS échec");
    const auto* user_hash = string_at(*answer, {"DisplayClaims", "xui", std::size_t{0}, "uhs"});
    // When the XSTS answer carries no uhs, the hash from the user authentication step is used
    // instead.
    return XstsGrant{*token, user_hash ? *user_hash : user.user_hash};
}

// The first `count` characters (not bytes) of valid UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // Each round takes one lead byte and then every continuation byte after it. Example: "éa" (C3
    // A9 61) with count 1 gives at = 1, then A9 moves it to 2, and "é" is returned. A count of 0
    // gives empty text, and a count past the end gives the whole text.
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

Result<std::string> login_minecraft(const http::Client& client, const Endpoints& endpoints,
                                    const XstsGrant& grant) {
    const Node body = object_of(
        {{"identityToken", text(fmt::format("XBL3.0 x={};{}", grant.user_hash, grant.token))}});
    auto request = http::Request::post_json(
        join_url(endpoints.minecraft_services, "/authentication/login_with_xbox"),
        json::write_sorted(body));
    request.accept("application/json");
    // Only a failure before the answer began ends here: a body that breaks off reads as empty
    // text, and the status still decides.
    auto response = client.send_tolerating_broken_body(request);
    if (!response) return std::unexpected(std::move(response.error()));
    // The status is judged before the body is parsed, so a refusal shows what the service said.
    const std::string answer_text = utf8_lossy(response->body);
    // Any status outside 200–299 fails with the status and at most 300 characters of the body. A
    // 429 with a long body becomes "login_with_xbox 429 — " followed by the excerpt.
    if (response->status < 200 || response->status > 299)
        return fail("login_with_xbox {} — {}", response->status,
                    first_characters(answer_text, login_error_excerpt));
    // The lossy text is parsed, not the raw bytes, so invalid UTF-8 has already become U+FFFD.
    auto answer = json::parse(answer_text);
    if (!answer) return fail("réponse Minecraft illisible");
    const auto* access_token = string_at(*answer, {"access_token"});
    if (!access_token) return fail("token Minecraft manquant");
    return *access_token;
}

Result<Session> fetch_profile(const http::Client& client, const Endpoints& endpoints,
                              std::string minecraft_access_token) {
    auto request = http::Request::get(join_url(endpoints.minecraft_services, "/minecraft/profile"));
    request.bearer(minecraft_access_token);
    // An account without the game answers 404 with a body that has no name.
    auto response = client.send(request);
    if (!response) return std::unexpected(std::move(response.error()));
    auto answer = auth_replies::json_body(*response);
    if (!answer) return std::unexpected(std::move(answer.error()));
    // Only the name is required. A missing id leaves the uuid empty, and the access token is moved
    // into the Session.
    const auto* name = string_at(*answer, {"name"});
    if (!name) return fail("Ce compte ne possède pas Minecraft (Java Edition).");
    const auto* id = string_at(*answer, {"id"});
    return Session{*name, id ? *id : std::string(), std::move(minecraft_access_token)};
}

}  // namespace

// Maps the two known XErr values to their own messages and every other value to the generic
// refusal.
std::string_view xsts_refusal_message(std::uint64_t xerr) {
    switch (xerr) {
        case xerr_no_xbox_account:
            return "Ce compte Microsoft n'a pas de compte Xbox.";
        case xerr_child_account:
            return "Compte enfant — il faut l'ajouter à une famille.";
        default:
            return "Xbox/XSTS a refusé le compte.";
    }
}

// The four requests run in order, each needing the previous result. The first failure is returned
// unchanged, and the later requests are never sent.
Result<Session> xbox_minecraft_login(const http::Client& client, const Endpoints& endpoints,
                                     std::string_view microsoft_access_token) {
    auto user = authenticate_xbox_user(client, endpoints, microsoft_access_token);
    if (!user) return std::unexpected(std::move(user.error()));
    auto grant = authorize_xsts(client, endpoints, *user);
    if (!grant) return std::unexpected(std::move(grant.error()));
    auto minecraft_token = login_minecraft(client, endpoints, *grant);
    if (!minecraft_token) return std::unexpected(std::move(minecraft_token.error()));
    return fetch_profile(client, endpoints, std::move(*minecraft_token));
}

}  // namespace vantora
