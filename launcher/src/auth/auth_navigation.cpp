// The addresses of the Microsoft account service, and the sign-in window's navigation hook.
#include <fmt/core.h>

#include "auth/auth.hpp"

namespace vantora {

std::string oauth_client_id() { return "00000000402b5328"; }

std::string authorize_page(const Endpoints& endpoints) {
    return join_url(endpoints.microsoft_login, "/oauth20_authorize.srf");
}
std::string token_endpoint(const Endpoints& endpoints) {
    return join_url(endpoints.microsoft_login, "/oauth20_token.srf");
}
std::string desktop_redirect_page(const Endpoints& endpoints) {
    return join_url(endpoints.microsoft_login, "/oauth20_desktop.srf");
}

std::string authorize_url(const Endpoints& endpoints, std::string_view state) {
    return fmt::format(
        "{}?client_id={}&response_type=code&redirect_uri={}&scope={}&prompt=select_account"
        "&state={}",
        authorize_page(endpoints), percent_encode(oauth_client_id()),
        percent_encode(desktop_redirect_page(endpoints)), percent_encode(oauth_scope), state);
}

std::pair<std::shared_ptr<PendingLogin>, std::future<LoginRedirect>> PendingLogin::create() {
    auto pending = std::make_shared<PendingLogin>();
    pending->sender_.emplace();
    auto receiver = pending->sender_->get_future();
    return {std::move(pending), std::move(receiver)};
}

void PendingLogin::deliver(LoginRedirect redirect) {
    std::lock_guard lock(mutex_);
    if (!sender_) return;
    // A receiver that is gone already makes the value go nowhere, without an error.
    sender_->set_value(std::move(redirect));
    sender_.reset();
}

std::optional<LoginRedirect> parse_login_redirect(std::string_view url,
                                                  std::string_view redirect_page,
                                                  std::string_view state) {
    if (!url.starts_with(redirect_page) || url.substr(redirect_page.size()).substr(0, 1) != "?")
        return std::nullopt;
    // The query runs to the end of the address, a fragment included.
    std::string_view query = url.substr(redirect_page.size() + 1);
    std::optional<std::string> code;
    std::optional<std::string> error;
    std::size_t states = 0;
    bool own_state = false;
    while (true) {
        const std::size_t end = query.find('&');
        const std::string_view piece = query.substr(0, end);
        const std::size_t equals = piece.find('=');
        if (equals != std::string_view::npos) {
            const std::string_view key = piece.substr(0, equals);
            const std::string_view value = piece.substr(equals + 1);
            if (key == "code") {
                code = percent_decode(value);
            } else if (key == "error") {
                error = percent_decode(value);
            } else if (key == "state") {
                ++states;
                own_state = value == state;
            }
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    if (!code && !error) return std::nullopt;
    // Compared as sent, undecoded: the state is URL-safe and comes back as it went out. A
    // second state field makes the answer ambiguous, so it is not taken either.
    if (states != 1 || !own_state) return LoginRedirect{LoginRedirect::Kind::foreign, {}};
    if (code) return LoginRedirect{LoginRedirect::Kind::code, std::move(*code)};
    return LoginRedirect{LoginRedirect::Kind::error, std::move(*error)};
}

bool login_navigation_hook(std::string_view url, std::string_view redirect_page,
                           std::string_view state, PendingLogin& pending) {
    auto redirect = parse_login_redirect(url, redirect_page, state);
    if (!redirect) return true;
    pending.deliver(std::move(*redirect));
    // The redirect page itself is never shown, even for a redirect that comes too late.
    return false;
}

}  // namespace vantora
