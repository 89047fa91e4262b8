// Addresses as curl reads them: the scheme checks of the client, and where a redirect leads.
#include "platform/http_redirect.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "platform/ascii_text.hpp"
#include "platform/curl_handles.hpp"

namespace vantora::http {

namespace {

using detail::UrlHandle;

// Headers that prove who the user is.
constexpr std::array<std::string_view, 2> credential_headers = {"Authorization", "Cookie"};

// The address parsed by curl, or none.
UrlHandle parsed_url(std::string_view url) {
    UrlHandle parsed(curl_url());
    // A NUL would cut the copied C string short, and curl would read a different address, so such
    // text gives no address at all.
    if (!parsed || url.find('\0') != std::string_view::npos ||
        curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return nullptr;
    return parsed;
}

// A part of a parsed address, or none.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    // The text curl hands back is copied and then released with curl_free, so the caller owns only
    // the std::string.
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string owned(text);
    curl_free(text);
    return owned;
}

// Whether a method and body go on unchanged past a redirect with this status.
bool keeps_the_post(long status) { return status != 301 && status != 302 && status != 303; }

}  // namespace

std::optional<std::string> absolute_url_scheme(std::string_view url) {
    const UrlHandle parsed = parsed_url(url);
    if (!parsed) return std::nullopt;
    const auto host = url_part(parsed.get(), CURLUPART_HOST);
    // An address with an empty host gives no scheme, so it is never taken for an absolute one.
    if (!host || host->empty()) return std::nullopt;
    const auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    if (!scheme) return std::nullopt;
    return lower_case(*scheme);
}

bool is_https_url(std::string_view url) { return absolute_url_scheme(url) == "https"; }

namespace detail {

std::optional<std::string> origin_of(std::string_view url) {
    const UrlHandle parsed = parsed_url(url);
    if (!parsed) return std::nullopt;
    const auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    const auto host = url_part(parsed.get(), CURLUPART_HOST);
    const auto port = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return lower_case(*scheme) + "://" + lower_case(*host) + ":" + *port;
}

Result<std::string> redirect_target(const std::string& from, std::string_view location) {
    const UrlHandle parsed = parsed_url(from);
    // The answering address is parsed first, so a relative Location such as "/b" set on it
    // replaces only its path and yields an absolute address.
    if (!parsed || location.find('\0') != std::string_view::npos)
        return fail("the redirect target URL could not be parsed ({})", location);
    // Any scheme is read, so that a redirect to another one is refused as such.
    const CURLUcode code =
        curl_url_set(parsed.get(), CURLUPART_URL, std::string(location).c_str(),
                     CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK)
        return fail("the redirect target URL could not be parsed ({}): {}", location,
                    curl_url_strerror(code));
    auto target = url_part(parsed.get(), CURLUPART_URL);
    if (!target) return fail("the redirect target URL could not be parsed ({})", location);
    return std::move(*target);
}

Result<Request> next_hop(const Request& first, const Request& hop, long status,
                         std::string target) {
    // The check runs on the resolved target, so a redirect from https to http is refused before
    // any header is copied.
    if (!is_https_url(target)) return fail("redirect to a non-https address refused ({})", target);
    Request next = hop;
    // Only a POST changes here: a PUT answered with 303 keeps its method and body, and 307 or 308
    // leave a POST whole.
    if (next.method == "POST" && !keeps_the_post(status)) {
        next.method = "GET";
        next.body.reset();
        next.content_type.reset();
    }
    // Headers come from the first request, not the hop, so credentials dropped on an earlier
    // cross-origin hop return when a later hop leads back to the first origin.
    next.headers = first.headers;
    const auto origin = origin_of(target);
    // A target whose origin cannot be read counts as another origin, so its credentials are
    // dropped.
    if (!origin || origin != origin_of(first.url)) {
        std::erase_if(next.headers, [](const auto& header) {
            return std::ranges::any_of(credential_headers, [&](std::string_view name) {
                // Names compare without case, so "cookie" is dropped as well as "Cookie".
                return same_without_case(header.first, name);
            });
        });
    }
    next.url = std::move(target);
    return next;
}

}  // namespace detail

}  // namespace vantora::http
