// The sign-in flows: the interactive sign-in in a second window, the silent sign-in from the
// stored refresh token, and logout.
#include "auth/auth.hpp"

#include "platform/random_text.hpp"

namespace vantora {
namespace {

ExternalWindow login_window(std::string url) {
    return ExternalWindow{.label = std::string(login_window_label),
                          .title = std::string(login_window_title),
                          .url = std::move(url),
                          .width = login_window_width,
                          .height = login_window_height,
                          .centered = true,
                          .decorations = true};
}

// Queued to the UI thread, which owns every window; the hook keeps its own reference to the
// pending sign-in for as long as the window lives.
void open_login_window(Shell& shell, std::string url, std::string redirect_page, std::string state,
                       std::shared_ptr<PendingLogin> pending) {
    shell.run_on_ui([&shell, url = std::move(url), redirect_page = std::move(redirect_page),
                     state = std::move(state), pending = std::move(pending)] {
        shell.open_external_window(
            login_window(url), [redirect_page, state, pending](std::string_view address) {
                return login_navigation_hook(address, redirect_page, state, *pending);
            });
    });
}

void close_login_window(Shell& shell) {
    shell.run_on_ui([&shell] { shell.close_window(login_window_label); });
}

// The redirect, or the reason the sign-in ends without one.
Result<std::string> wait_for_code(std::future<LoginRedirect>& receiver,
                                  std::chrono::milliseconds wait) {
    if (receiver.wait_for(wait) != std::future_status::ready) return fail("Connexion annulée.");
    LoginRedirect redirect;
    try {
        redirect = receiver.get();
    } catch (const std::future_error&) {  // the sender went away without a value
        return fail("Connexion annulée.");
    }
    switch (redirect.kind) {
        case LoginRedirect::Kind::code:
            return std::move(redirect.value);
        case LoginRedirect::Kind::error:
            return fail("Microsoft a refusé la connexion: {}", redirect.value);
        case LoginRedirect::Kind::foreign:
            break;
    }
    // Not the answer to this request: its code would sign the player in to an account of the
    // sender's choosing.
    return fail("Connexion refusée : réponse de Microsoft inattendue.");
}

}  // namespace

Result<Profile> microsoft_login(AppContext& context, secrets::TokenKeyStore& keys,
                                std::chrono::milliseconds wait) {
    const Endpoints& endpoints = context.state.endpoints;
    // A new state each time: the hook takes only the redirect that answers this very request.
    auto state = random_url_token(login_state_bytes);
    if (!state) return std::unexpected(std::move(state.error()));
    // This reference keeps the sender alive for the whole wait: closing the window by hand does
    // not end it, only the time limit does.
    auto [pending, receiver] = PendingLogin::create();
    open_login_window(context.shell, authorize_url(endpoints, *state),
                      desktop_redirect_page(endpoints), *state, pending);
    auto code = wait_for_code(receiver, wait);
    close_login_window(context.shell);
    if (!code) return std::unexpected(std::move(code.error()));

    auto tokens = login_with_code(context.state.http_client, endpoints, *code);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    auto session = xbox_minecraft_login(context.state.http_client, endpoints, tokens->access_token);
    if (!session) return std::unexpected(std::move(session.error()));
    save_stored_login(keys, tokens->refresh_token, *session);
    Profile profile = session_profile(*session);
    context.state.session.replace(std::move(*session));
    return profile;
}

Result<Session> restore_login(const AppState& state, secrets::TokenKeyStore& keys) {
    auto stored_token = read_stored_refresh_token(keys);
    if (!stored_token) return std::unexpected(std::move(stored_token.error()));
    auto tokens = refresh_tokens(state.http_client, state.endpoints, *stored_token);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    auto session = xbox_minecraft_login(state.http_client, state.endpoints, tokens->access_token);
    if (!session) return std::unexpected(std::move(session.error()));
    // Saved only now: a renewed token that the chain then refuses leaves the previous file.
    save_stored_login(keys, tokens->refresh_token, *session);
    return session;
}

std::optional<Profile> silent_login(AppState& state, secrets::TokenKeyStore& keys) {
    auto session = restore_login(state, keys);
    if (!session) return std::nullopt;
    Profile profile = session_profile(*session);
    state.session.replace(std::move(*session));
    return profile;
}

void logout(AppState& state) {
    (void)delete_stored_login();
    state.session.clear();
}

}  // namespace vantora
