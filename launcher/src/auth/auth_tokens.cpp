// The Microsoft token endpoint: the authorization code exchange and the refresh.
#include "auth/auth.hpp"
#include "auth/auth_replies.hpp"

namespace vantora {
namespace {

// The endpoint answers errors with a JSON body too, so the status is not judged.
Result<json::Node> post_token_form(const http::Client& client, const Endpoints& endpoints,
                                   const http::FormFields& fields) {
    // Only a transport failure stops here. Every status, including an error, goes on to JSON
    // parsing.
    auto response = client.send(http::Request::post_form(token_endpoint(endpoints), fields));
    if (!response) return std::unexpected(std::move(response.error()));
    return auth_replies::json_body(*response);
}

}  // namespace

// The redirect_uri must be the desktop redirect page, the same one authorize_url sends.
Result<MicrosoftTokens> login_with_code(const http::Client& client, const Endpoints& endpoints,
                                        std::string_view code) {
    auto answer = post_token_form(client, endpoints,
                                  {{"client_id", oauth_client_id()},
                                   {"grant_type", "authorization_code"},
                                   {"code", std::string(code)},
                                   {"redirect_uri", desktop_redirect_page(endpoints)},
                                   {"scope", std::string(oauth_scope)}});
    if (!answer) return std::unexpected(std::move(answer.error()));
    // An error_description is reported before any token is looked at, so a refusal shows the
    // service's own wording.
    if (const auto* description = auth_replies::string_at(*answer, {"error_description"}))
        return fail("Auth Microsoft: {}", *description);
    const auto* access_token = auth_replies::string_at(*answer, {"access_token"});
    if (!access_token) return fail("access_token manquant");
    const auto* refresh_token = auth_replies::string_at(*answer, {"refresh_token"});
    // A missing refresh token becomes an empty string, not a failure.
    return MicrosoftTokens{*access_token, refresh_token ? *refresh_token : std::string()};
}

// There is no error_description check here, so a refusal shows only as a missing access_token
// ("refresh échoué").
Result<MicrosoftTokens> refresh_tokens(const http::Client& client, const Endpoints& endpoints,
                                       std::string_view refresh_token) {
    auto answer = post_token_form(client, endpoints,
                                  {{"client_id", oauth_client_id()},
                                   {"grant_type", "refresh_token"},
                                   {"refresh_token", std::string(refresh_token)},
                                   {"scope", std::string(oauth_scope)}});
    if (!answer) return std::unexpected(std::move(answer.error()));
    const auto* access_token = auth_replies::string_at(*answer, {"access_token"});
    if (!access_token) return fail("refresh échoué");
    const auto* renewed = auth_replies::string_at(*answer, {"refresh_token"});
    // When the answer carries no new refresh token, the one passed in is kept, so the caller can
    // store it again.
    return MicrosoftTokens{*access_token, renewed ? *renewed : std::string(refresh_token)};
}

}  // namespace vantora
