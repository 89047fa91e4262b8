// Account sign-in: the Microsoft sign-in window and its authorization code, the refresh of a
// stored sign-in, the Xbox Live → XSTS → Minecraft services chain, and logout.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "auth/stored_login.hpp"
#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "core/session.hpp"
#include "platform/endpoints.hpp"
#include "platform/error.hpp"
#include "platform/http_client.hpp"
#include "platform/secret_store.hpp"

namespace vantora {

// Protocol values of the Microsoft account and Xbox Live services. They name the real hosts and
// stay the same when the endpoints point at a mirror.
inline constexpr std::string_view oauth_scope = "service::user.auth.xboxlive.com::MBI_SSL";
inline constexpr std::string_view xbox_site_name = "user.auth.xboxlive.com";
inline constexpr std::string_view xbox_relying_party = "http://auth.xboxlive.com";
inline constexpr std::string_view minecraft_relying_party = "rp://api.minecraftservices.com/";

inline constexpr std::string_view login_window_label = "ms-login";
inline constexpr std::string_view login_window_title = "Connexion Microsoft";
inline constexpr int login_window_width = 520;
inline constexpr int login_window_height = 720;
// How long the sign-in command waits for the window's redirect.
inline constexpr std::chrono::seconds login_window_wait{300};
// Random bytes in each sign-in's state: far past guessing by a page shown in the window.
inline constexpr std::size_t login_state_bytes = 32;

// The public client identifier of the program at the Microsoft account service.
[[nodiscard]] std::string oauth_client_id();

// Percent-encoding of every byte but A-Z a-z 0-9 - . _ ~ (upper-case hexadecimal).
[[nodiscard]] std::string percent_encode(std::string_view text);
// "+" gives a blank, "%XX" its byte, any other "%" stays; invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string percent_decode(std::string_view text);

[[nodiscard]] std::string authorize_page(const Endpoints& endpoints);
[[nodiscard]] std::string token_endpoint(const Endpoints& endpoints);
// Both the redirect_uri of the flow and the prefix the navigation hook looks for.
[[nodiscard]] std::string desktop_redirect_page(const Endpoints& endpoints);
// The authorize address, ending with the sign-in's `state` (URL-safe as it is).
[[nodiscard]] std::string authorize_url(const Endpoints& endpoints, std::string_view state);

// ---------------------------------------------------------------------------------------------
// The sign-in window's result.

// What the redirect carried: the authorization code, or the error Microsoft reported; foreign
// when its state is not the sign-in's own, so it answers some other request.
struct LoginRedirect {
    enum class Kind { code, error, foreign };
    Kind kind;
    std::string value;
};

// Shared by the waiting command and the window's navigation hook; the hook hands the redirect
// over at most once.
class PendingLogin {
  public:
    // A new pending sign-in holding its sender, and the receiving end of the channel.
    [[nodiscard]] static std::pair<std::shared_ptr<PendingLogin>, std::future<LoginRedirect>>
    create();
    // Sends the redirect if nothing was sent yet; later redirects are dropped.
    void deliver(LoginRedirect redirect);

  private:
    std::mutex mutex_;
    std::optional<std::promise<LoginRedirect>> sender_;
};

// The code or error of an address that is the redirect page followed by "?", foreign unless its
// query has one `state` field, equal to `state`; none when it carries neither code nor error.
[[nodiscard]] std::optional<LoginRedirect> parse_login_redirect(std::string_view url,
                                                                std::string_view redirect_page,
                                                                std::string_view state);

// Sees each navigation of the sign-in window: a redirect carrying a code or an error is handed
// to `pending` (foreign unless it carries `state`) and cancelled (false); every other address is
// allowed (true).
bool login_navigation_hook(std::string_view url, std::string_view redirect_page,
                           std::string_view state, PendingLogin& pending);

// ---------------------------------------------------------------------------------------------
// The token endpoint and the chain.

struct MicrosoftTokens {
    std::string access_token;
    std::string refresh_token;  // empty when the endpoint sent none
};

// Exchanges the authorization code at the token endpoint.
[[nodiscard]] Result<MicrosoftTokens> login_with_code(const http::Client& client,
                                                      const Endpoints& endpoints,
                                                      std::string_view code);
// Refreshes a stored sign-in; the stored refresh token stays when the endpoint sends no new one.
[[nodiscard]] Result<MicrosoftTokens> refresh_tokens(const http::Client& client,
                                                     const Endpoints& endpoints,
                                                     std::string_view refresh_token);

// Turns a Microsoft access token into a game session (four requests, one after the other).
[[nodiscard]] Result<Session> xbox_minecraft_login(const http::Client& client,
                                                   const Endpoints& endpoints,
                                                   std::string_view microsoft_access_token);

// The refusal message of an XSTS error code.
[[nodiscard]] std::string_view xsts_refusal_message(std::uint64_t xerr);

// ---------------------------------------------------------------------------------------------
// The flows.

// Interactive sign-in in a second window; waits at most `wait` for the redirect.
[[nodiscard]] Result<Profile> microsoft_login(AppContext& context, secrets::TokenKeyStore& keys,
                                              std::chrono::milliseconds wait = login_window_wait);

// The silent sign-in up to its saving: stored token → refresh → chain → save.
[[nodiscard]] Result<Session> restore_login(const AppState& state, secrets::TokenKeyStore& keys);
// Fills the session slot from the stored sign-in; none when there is no usable one.
[[nodiscard]] std::optional<Profile> silent_login(AppState& state, secrets::TokenKeyStore& keys);

// Forgets the sign-in: "auth.json" and the session slot.
void logout(AppState& state);

}  // namespace vantora
