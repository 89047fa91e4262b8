// The redirect rules, held against libcurl's own: each case goes to a routed scripted server
// through the client (send, stream and send_tolerating_broken_body) and through plain libcurl
// following the redirects itself, and the two must make the same of it: the final answer or
// failure, and what every hop received. A case where the client departs from libcurl on purpose
// says what it does instead and why.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_text.hpp"
#include "platform/curl_handles.hpp"
#include "platform/http_client.hpp"
#include "support/closed_port.hpp"
#include "support/scripted_server.hpp"

namespace vantora::http {
namespace {

using testing::After;
using testing::Received;
using testing::Route;
using testing::Routes;
using testing::ScriptedServer;
using testing::Transport;

// What one request the server read carried: its method, host and path, every other header and
// its body.
struct Hop {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    [[nodiscard]] std::string text() const {
        std::string out = fmt::format("{} {}", method, target);
        for (const auto& [name, value] : headers) out += fmt::format(" | {}: {}", name, value);
        if (!body.empty()) out += fmt::format(" | body: {}", body);
        return out;
    }
};

Hop hop_of(Received received) {
    const auto host = received.headers.extract("host");
    return Hop{received.method, (host ? host.mapped() : "") + received.path,
               std::move(received.headers), received.body};
}

// What one run of a case saw, in the client's terms.
struct Observed {
    std::optional<long> status{};          // the final answer's, once it began
    std::string url{};                     // that answer's address
    std::optional<std::string> failure{};  // the error, outermost context first
    std::string body{};                    // what reached the caller, whole or in pieces
    std::optional<std::uint64_t> announced{};
    int starts = 0;  // on_start calls, streamed
    std::vector<Hop> hops{};
    std::size_t held_to_bound = 0;  // held connections that no next hop ended
};

// curl's messages name the milliseconds a connection attempt took ("after 12 ms").
std::string without_timings(std::string text) {
    constexpr std::string_view before = "after ";
    for (auto at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        const auto digits = at + before.size();
        const auto end = text.find_first_not_of("0123456789", digits);
        if (end == digits || end == std::string::npos || text.compare(end, 3, " ms") != 0) continue;
        text.replace(digits, end - digits, "…");
    }
    return text;
}

std::string hops_text(const Observed& seen) {
    std::string out;
    for (const Hop& hop : seen.hops) out += "\nhop: " + hop.text();
    if (seen.held_to_bound > 0)
        out += fmt::format("\n{} connection(s) held to the bound: the next hop waited for its end",
                           seen.held_to_bound);
    return out;
}

std::string outcome_text(const Observed& seen) {
    if (seen.failure) return "failed: " + without_timings(*seen.failure);
    return fmt::format("{} {}", seen.status.value_or(0), seen.url);
}

// As send and send_tolerating_broken_body report it: no body beside a failure.
std::string as_sent(const Observed& seen) {
    std::string out = outcome_text(seen);
    if (!seen.failure) out += fmt::format(" body \"{}\"", seen.body);
    return out + hops_text(seen);
}

std::string as_streamed(const Observed& seen) {
    return fmt::format("{}\non_start {} time(s), announced {}, pieces \"{}\"{}", outcome_text(seen),
                       seen.starts,
                       seen.announced ? std::to_string(*seen.announced) : std::string("none"),
                       seen.body, hops_text(seen));
}

// What stream makes of an outcome: a status of 400 to 599 fails before on_start; any other
// answer that began starts once, with the pieces that came.
Observed streamed(Observed seen) {
    std::optional<std::string> refused;
    if (seen.status) {
        auto checked =
            error_for_status(Response{.status = *seen.status, .url = seen.url, .body = {}});
        if (!checked) refused = checked.error().chain_text();
    }
    if (!seen.status || refused) {
        if (refused) seen.failure = refused;
        seen.body.clear();
        seen.announced.reset();
        return seen;
    }
    seen.starts = 1;
    return seen;
}

// What send_tolerating_broken_body makes of it: an answer that began and broke off is its status.
Observed tolerating_broken_body(Observed seen) {
    if (seen.failure && seen.status) {
        seen.failure.reset();
        seen.body.clear();
    }
    return seen;
}

Observed observed_response(const Result<Response>& response) {
    Observed seen;
    if (response) {
        seen.status = response->status;
        seen.url = response->url;
        seen.body = response->body;
    } else {
        seen.failure = response.error().chain_text();
    }
    return seen;
}

// The header and write callbacks' view of a transfer that libcurl follows itself.
struct CurlWatch {
    CURL* easy = nullptr;
    long status = 0;        // the latest status line's
    bool location = false;  // it is a 3xx with a Location that libcurl follows
    bool ended = false;     // its header block ended; what comes after are trailers
    std::string body{};

    static size_t header(char* data, size_t size, size_t count, void* user) {
        auto& watch = *static_cast<CurlWatch*>(user);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            curl_easy_getinfo(watch.easy, CURLINFO_RESPONSE_CODE, &watch.status);
            watch.location = false;
            watch.ended = false;
        } else if (watch.ended) {
            // a trailer
        } else if (line == "\r\n" || line == "\n") {
            watch.ended = true;
        } else if (watch.status / 100 == 3 && same_without_case(line.substr(0, 9), "location:") &&
                   !trimmed(line.substr(9)).empty()) {
            watch.location = true;
        }
        return size * count;
    }

    static size_t write(char* data, size_t size, size_t count, void* user) {
        static_cast<CurlWatch*>(user)->body.append(data, size * count);
        return size * count;
    }
};

// The request's header lines as the client sends them.
detail::HeaderList header_lines(const Request& request) {
    curl_slist* lines = nullptr;
    for (const auto& [name, value] : request.headers)
        lines = curl_slist_append(lines, (name + ": " + value).c_str());
    if (request.body) {
        lines = curl_slist_append(
            lines,
            ("Content-Type:" + (request.content_type ? " " + *request.content_type : "")).c_str());
        lines = curl_slist_append(lines, "Expect:");
    }
    return detail::HeaderList(lines);
}

// What plain libcurl makes of the request, following its redirects itself with the limits the
// client keeps: https targets alone, at most 10; the same user agent, headers, body and trust.
Observed curl_follows(const Request& request) {
    const detail::EasyHandle easy(curl_easy_init());
    const auto headers = header_lines(request);
    CurlWatch watch{.easy = easy.get()};
    std::array<char, CURL_ERROR_SIZE> error_text{};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "VantoraLauncher/0.1");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CurlWatch::header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &watch);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlWatch::write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &watch);
    if (const char* ca_file = std::getenv("SSL_CERT_FILE")) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file);
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    if (request.method == "POST") {
        const std::string body = request.body.value_or("");
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    const CURLcode code = curl_easy_perform(handle);

    Observed seen;
    char* url = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url);
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // The answer is the last status line's, unless libcurl failed following that one or it was
    // informational.
    const bool began =
        watch.status != 0 && (code == CURLE_OK || (watch.status / 100 != 1 && !watch.location));
    if (began) {
        seen.status = watch.status;
        seen.url = url ? url : "";
        if (length >= 0) seen.announced = static_cast<std::uint64_t>(length);
    }
    seen.body = watch.body;
    if (code != CURLE_OK) {
        const std::string cause = error_text[0] ? error_text.data() : curl_easy_strerror(code);
        seen.failure =
            began ? fmt::format("error reading response body from url ({}): {}", seen.url, cause)
                  : fmt::format("error sending request for url ({}): {}", request.url, cause);
    }
    return seen;
}

// Runs one request and adds what the server read and held meanwhile.
Observed observe(const ScriptedServer& server, const std::function<Observed()>& run) {
    const std::size_t read_before = server.received().size();
    const std::size_t held_before = server.holds_to_bound();
    Observed seen = run();
    const std::vector<Received> received = server.received();
    for (std::size_t at = read_before; at < received.size(); ++at)
        seen.hops.push_back(hop_of(received[at]));
    seen.held_to_bound = server.holds_to_bound() - held_before;
    return seen;
}

// Where the client departs from libcurl on purpose: why, and what it makes instead of what
// libcurl saw. Its texts may name "{start}", the address first asked, and the server's ports.
struct Difference {
    std::string why;
    std::function<void(Observed&)> client_does;
};

std::vector<Hop> first_hops(const Observed& seen, std::size_t count) {
    return {seen.hops.begin(), seen.hops.begin() + std::min(count, seen.hops.size())};
}

// The client fails before any final answer, with this cause, once the server read `hops`
// requests.
Difference fails_to_send(std::string why, std::size_t hops, std::string cause) {
    return {std::move(why), [hops, cause = std::move(cause)](Observed& seen) {
                seen = Observed{.failure = "error sending request for url ({start}): " + cause,
                                .hops = first_hops(seen, hops)};
            }};
}

// The client fails reading the answer that `url` began with `status`, with this cause, once the
// server read `hops` requests.
Difference fails_to_read(std::string why, std::size_t hops, long status, std::string url,
                         std::string cause) {
    return {std::move(why), [=](Observed& seen) {
                seen = Observed{.status = status,
                                .url = url,
                                .failure = fmt::format("error reading response body from url "
                                                       "({}): {}",
                                                       url, cause),
                                .hops = first_hops(seen, hops)};
            }};
}

enum class Asked { get, post_form, post_json };

struct RedirectCase {
    std::string name;
    Routes routes;
    Asked asked = Asked::get;
    std::string start = "https://127.0.0.1:{port}/start";
    // Each request carries them, so every hop shows whether they went with it.
    Headers credentials = {{"Authorization", "Bearer tok"}, {"Cookie", "session=1"}};
    std::optional<Difference> difference{};
};

// The three origins of one routed server.
const std::string here = "https://127.0.0.1:{port}";
const std::string by_name = "https://localhost:{port}";
const std::string other_port = "https://127.0.0.1:{second_port}";

std::string answer(const std::string& body) {
    return fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", body.size(), body);
}

// A redirect with no body.
std::string redirect(int status, const std::string& location) {
    return fmt::format("HTTP/1.1 {} Redirect\r\nLocation: {}\r\nContent-Length: 0\r\n\r\n", status,
                       location);
}

// A redirect with these header lines (each ending in CRLF) and bytes after the header block.
std::string redirect_with(int status, const std::string& lines, const std::string& after = "") {
    return fmt::format("HTTP/1.1 {} Redirect\r\n{}\r\n{}", status, lines, after);
}

const Route final_answer{answer("final")};

// The first request's route, with the final answer at "/t".
Routes then_final(Route start) { return {{"/start", std::move(start)}, {"/t", final_answer}}; }

const Difference no_content_type_on_a_get{
    "a POST turned into a GET carries no body, so no Content-Type either; libcurl keeps the "
    "header line it was given",
    [](Observed& seen) {
        for (Hop& hop : seen.hops)
            if (hop.method == "GET") hop.headers.erase("content-type");
    }};

std::vector<RedirectCase> redirect_cases() {
    std::vector<RedirectCase> cases;
    for (const int status : {301, 302, 303, 307, 308}) {
        for (const Asked asked : {Asked::get, Asked::post_json}) {
            const bool post = asked == Asked::post_json;
            RedirectCase c{.name = fmt::format("{} after a {}", status, post ? "POST" : "GET"),
                           .routes = then_final({redirect(status, "/t")}),
                           .asked = asked};
            if (post && status <= 303) c.difference = no_content_type_on_a_get;
            cases.push_back(std::move(c));
        }
    }

    const auto chain = [&](int redirects) {
        Routes routes{{fmt::format("/r{}", redirects), final_answer}};
        for (int at = 0; at < redirects; ++at)
            routes.emplace(fmt::format("/r{}", at),
                           Route{redirect(302, fmt::format("/r{}", at + 1))});
        return routes;
    };

    const std::string cut_headers_cause =
        "connection closed before the end of the response headers";
    const auto cut_redirect = [](const std::string& location) {
        return Route{fmt::format("HTTP/1.1 302 Found\r\nLocation: {}\r\n", location), After::end};
    };
    const Difference cut_redirect_read =
        fails_to_read("a header block that never ended is no whole answer to act on", 1, 302,
                      here + "/start", cut_headers_cause);
    const std::string unreachable =
        fmt::format("https://127.0.0.1:{}/gone", testing::closed_port());

    const std::vector<RedirectCase> listed = {
        // Where a Location leads.
        {.name = "an absolute Location, then a relative one with a query",
         .routes = {{"/start", {redirect(302, here + "/middle")}},
                    {"/middle", {redirect(302, "/t?v=2")}},
                    {"/t", final_answer}}},
        {.name = "a Location relative to the folder",
         .routes = {{"/a/b/start", {redirect(302, "next")}}, {"/a/b/next", final_answer}},
         .start = here + "/a/b/start"},
        {.name = "a Location up a folder, with a query",
         .routes = {{"/a/b/start", {redirect(302, "../up?x=2")}}, {"/a/up", final_answer}},
         .start = here + "/a/b/start"},
        {.name = "a Location without a scheme",
         .routes = then_final({redirect(302, "//127.0.0.1:{port}/t")})},
        {.name = "a Location of a query alone",
         .routes = {{"/start", {redirect(302, "?v=2")}}, {"/start?v=2", final_answer}}},
        {.name = "a Location with blanks and bytes beyond ASCII",
         .routes = {{"/start", {redirect(302, "/with space/\xC3\xA9")}},
                    {"/with%20space/%c3%a9", final_answer}}},
        {.name = "a Location with a fragment", .routes = then_final({redirect(302, "/t#part")})},
        {.name = "a Location with its scheme and host in capitals",
         .routes = then_final({redirect(302, "HTTPS://LOCALHOST:{port}/t")}),
         .start = by_name + "/start"},
        {.name = "a Location with blanks around it",
         .routes = then_final({redirect_with(302, "Location: \t /t \t\r\nContent-Length: 0\r\n")})},
        {.name = "a Location header named in lower case",
         .routes = then_final({redirect_with(302, "location: /t\r\nContent-Length: 0\r\n")})},
        {.name = "two Locations: the first counts",
         .routes = {{"/start",
                     {redirect_with(302,
                                    "Location: /t\r\nLocation: /second\r\nContent-Length: 0\r\n")}},
                    {"/t", final_answer},
                    {"/second", {answer("second")}}}},
        {.name = "an empty Location: no redirect",
         .routes = then_final({redirect_with(302, "Location:\r\nContent-Length: 5\r\n", "moved")})},
        {.name = "no Location: no redirect",
         .routes = {{"/start", {redirect_with(302, "Content-Length: 5\r\n", "moved")}}}},
        {.name = "a 300 with a Location after a POST",
         .routes = then_final({redirect(300, "/t")}),
         .asked = Asked::post_form},
        {.name = "a 304 with a Location",
         .routes = then_final({redirect_with(304, "Location: /t\r\n")})},
        {.name = "a redirect with a body, on a kept connection",
         .routes =
             then_final({redirect_with(302, "Location: /t\r\nContent-Length: 5\r\n", "moved")})},
        {.name = "a chunked redirect with a body",
         .routes = then_final({redirect_with(302, "Location: /t\r\nTransfer-Encoding: chunked\r\n",
                                             "5\r\nmoved\r\n0\r\n\r\n")})},

        // Credentials go to the first origin alone.
        {.name = "to another host", .routes = then_final({redirect(302, by_name + "/t")})},
        {.name = "to another port", .routes = then_final({redirect(302, other_port + "/t")})},
        {.name = "to another host and back",
         .routes = {{"/start", {redirect(302, by_name + "/away")}},
                    {"/away", {redirect(302, here + "/t")}},
                    {"/t", final_answer}}},
        {.name = "from a host name to its address",
         .routes = then_final({redirect(302, here + "/t")}),
         .start = by_name + "/start"},
        {.name = "a 307 after a POST to another host",
         .routes = then_final({redirect(307, by_name + "/t")}),
         .asked = Asked::post_form},
        {.name = "credentials named in lower case, to another host",
         .routes = then_final({redirect(302, by_name + "/t")}),
         .credentials = {{"authorization", "Bearer tok"}, {"cookie", "session=1"}}},
        {.name = "user and password in a Location to the same origin",
         .routes = then_final({redirect(302, "https://user:pass@127.0.0.1:{port}/t")})},
        {.name = "user and password in a Location to another host",
         .routes = then_final({redirect(302, "https://user:pass@localhost:{port}/t")}),
         .difference = Difference{
             "the user and password of a Location are the redirecting server's, not the "
             "user's: the client sends them where that server sent it; libcurl drops them "
             "past the first host",
             [](Observed& seen) {
                 for (Hop& hop : seen.hops)
                     if (hop.target.starts_with("localhost:"))
                         hop.headers["authorization"] = "Basic dXNlcjpwYXNz";
             }}},

        // Targets refused.
        {.name = "to plain http",
         .routes = {{"/start", {redirect(302, "http://127.0.0.1:{port}/plain")}}},
         .difference = fails_to_send(
             "the client names the address it refused", 1,
             "redirect to a non-https address refused (http://127.0.0.1:{port}/plain)")},
        {.name = "to ftp",
         .routes = {{"/start", {redirect(302, "ftp://127.0.0.1:{port}/file")}}},
         .difference = fails_to_send(
             "the client names the address it refused", 1,
             "redirect to a non-https address refused (ftp://127.0.0.1:{port}/file)")},
        {.name = "to a file",
         .routes = {{"/start", {redirect(302, "file:///etc/hostname")}}},
         .difference =
             fails_to_send("the client names the address it refused", 1,
                           "redirect to a non-https address refused (file:///etc/hostname)")},
        {.name = "to an https address where nothing listens",
         .routes = {{"/start", {redirect(302, unreachable)}}}},
        {.name = "to a port out of range",
         .routes = {{"/start", {redirect(302, "https://127.0.0.1:99999/t")}}},
         .difference = fails_to_send("the client quotes the Location it could not read", 1,
                                     "the redirect target URL could not be parsed "
                                     "(https://127.0.0.1:99999/t): Port number was not a "
                                     "decimal number between 0 and 65535")},
        {.name = "a control character inside a Location",
         .routes = {{"/start", {redirect(302, "/bad\x01name")}}, {"/bad%01name", final_answer}},
         .difference = fails_to_send("the client quotes the Location it could not read", 1,
                                     "the redirect target URL could not be parsed "
                                     "(/bad\\u0001name): Bad path")},
        {.name = "form feeds around a Location",
         .routes = then_final({redirect(302, "\f/t\f")}),
         .difference = fails_to_send("curl drops any control blank around a value; the client "
                                     "trims spaces and tabs alone and refuses a Location that "
                                     "other control characters would change",
                                     1,
                                     "the redirect target URL could not be parsed "
                                     "(\\u000c/t\\u000c): Bad path")},
        {.name = "a folded Location",
         .routes =
             then_final({redirect_with(302, "Location: /t\r\n /more\r\nContent-Length: 0\r\n")}),
         .difference = fails_to_read(
             "curl reads a folded Location from its first line alone; the client takes no "
             "target whose meaning is split",
             1, 302, here + "/start", "the response folds its Location over several lines")},
        {.name = "a redirect whose headers never ended, to the same server",
         .routes = then_final(cut_redirect("/t")),
         .difference = cut_redirect_read},
        {.name = "a redirect whose headers never ended, to where nothing listens",
         .routes = {{"/start", cut_redirect(unreachable)}},
         .difference = cut_redirect_read},
        {.name = "a redirect whose headers never ended, to plain http",
         .routes = {{"/start", cut_redirect("http://127.0.0.1:{port}/plain")}},
         .difference = cut_redirect_read},

        // Loops and the limit.
        {.name = "a redirect to itself", .routes = {{"/start", {redirect(302, here + "/start")}}}},
        {.name = "a loop between two hosts",
         .routes = {{"/start", {redirect(302, by_name + "/there")}},
                    {"/there", {redirect(302, here + "/start")}}}},
        {.name = "ten redirects, then the answer", .routes = chain(10), .start = here + "/r0"},
        {.name = "eleven redirects", .routes = chain(11), .start = here + "/r0"},

        // What the final answer can be.
        {.name = "to an answer that ends its connection",
         .routes = {{"/start", {redirect(302, "/t")}},
                    {"/t",
                     {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfinal",
                      After::end}}}},
        {.name = "to a 404",
         .routes = {{"/start", {redirect(302, "/t")}},
                    {"/t", {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"}}}},
        {.name = "to an answer whose body breaks off",
         .routes = {{"/start", {redirect(302, "/t")}},
                    {"/t", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfinal", After::end}}}},
        {.name = "to an answer whose headers never ended",
         .routes = {{"/start", {redirect(302, "/t")}},
                    {"/t", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", After::end}}},
         .difference = fails_to_read("a header block that never ended is no whole answer", 2, 200,
                                     here + "/t", cut_headers_cause)},
        {.name = "to a connection closed without a byte",
         .routes = {{"/start", {redirect(302, "/t")}}, {"/t", {"", After::end}}}},
        {.name = "to garbage",
         .routes = {{"/start", {redirect(302, "/t")}}, {"/t", {"garbage\r\n\r\n", After::end}}}},
        {.name = "to protocols switched",
         .routes = {{"/start", {redirect(302, "/t")}},
                    {"/t", {"HTTP/1.1 101 Switching Protocols\r\n\r\nPAYLOAD", After::end}}},
         .difference = fails_to_send("the launcher never asks to switch protocols: the client "
                                     "names an unasked 101 instead of reading on as its body",
                                     2,
                                     "unexpected informational status 101 as the final answer "
                                     "from url (https://127.0.0.1:{port}/t)")},

        // A trailer is no header.
        {.name = "a trailer's Location on a redirect status without one",
         .routes = then_final({redirect_with(302, "Transfer-Encoding: chunked\r\n",
                                             "5\r\nmoved\r\n0\r\nLocation: /t\r\n\r\n")})},
        {.name = "a trailer's Location to another host on a 300 after a POST",
         .routes = {{"/start",
                     {redirect_with(
                         300, "Transfer-Encoding: chunked\r\n",
                         "5\r\nmoved\r\n0\r\nLocation: " + by_name + "/elsewhere\r\n\r\n")}},
                    {"/elsewhere", final_answer}},
         .asked = Asked::post_form},
        {.name = "a trailer's Content-Length on the answer",
         .routes = {{"/start", {redirect(302, "/t")}},
                    {"/t",
                     {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5\r\nfinal\r\n0\r\nContent-Length: abc\r\n\r\n"}}}},

        // A redirect's body is read only when it may keep its connection.
        {.name = "a redirect that closes, with no length, held open",
         .routes = then_final({redirect_with(302, "Location: /t\r\nConnection: close\r\n", "moved"),
                               After::hold_until_another_request})},
        {.name = "a redirect without any framing, held open",
         .routes = then_final(
             {redirect_with(302, "Location: /t\r\n", "moved"), After::hold_until_another_request})},
        {.name = "a redirect that closes, whose announced body is cut, held open",
         .routes = then_final(
             {redirect_with(302, "Location: /t\r\nConnection: close\r\nContent-Length: 10\r\n",
                            "moved"),
              After::hold_until_another_request})},
        {.name = "an HTTP/1.0 redirect without a length, held open",
         .routes = then_final({"HTTP/1.0 302 Found\r\nLocation: /t\r\n\r\nmoved",
                               After::hold_until_another_request})},
        {.name = "a redirect that closes, whose announced body never comes",
         .routes = then_final(
             {redirect_with(302, "Location: /t\r\nConnection: close\r\nContent-Length: 5\r\n"),
              After::hold_until_another_request}),
         .difference = Difference{"curl decides to stop at the first byte of the body, so "
                                  "without one it waits for the close; the client decides at "
                                  "the end of the header block",
                                  [](Observed& seen) { seen.held_to_bound = 0; }}},
        {.name = "a redirect whose body breaks off",
         .routes = then_final(
             {redirect_with(302, "Location: /t\r\nContent-Length: 10\r\n", "moved"), After::end})},
        {.name = "a chunked redirect whose body breaks off",
         .routes = then_final({redirect_with(302, "Location: /t\r\nTransfer-Encoding: chunked\r\n",
                                             "5\r\nmoved\r\n"),
                               After::end}),
         .difference = Difference{
             "a redirect whose header block is whole is followed however its body ends; libcurl "
             "forgives a body cut short of its length, not one cut inside its chunks",
             [](Observed& seen) {
                 Hop next = seen.hops.at(0);
                 next.target.replace(next.target.find("/start"), 6, "/t");
                 seen = Observed{.status = 200,
                                 .url = here + "/t",
                                 .body = "final",
                                 .announced = 5,
                                 .hops = {seen.hops.at(0), next}};
             }}},
    };
    cases.insert(cases.end(), listed.begin(), listed.end());
    return cases;
}

Request request_of(const RedirectCase& c, const ScriptedServer& server) {
    const std::string url = server.with_ports(c.start);
    Request request = c.asked == Asked::get         ? Request::get(url)
                      : c.asked == Asked::post_form ? Request::post_form(url, {{"secret", "form"}})
                                                    : Request::post_json(url, R"({"a":1})");
    request.headers = c.credentials;
    return request;
}

// The pieces, on_start calls and outcome of stream.
Observed stream_with(const Client& client, const Request& request) {
    int starts = 0;
    std::optional<std::uint64_t> announced;
    std::string pieces;
    Observed seen = observed_response(client.stream(
        request,
        [&](std::optional<std::uint64_t> length) {
            ++starts;
            announced = length;
        },
        [&](std::string_view piece) { pieces.append(piece); }));
    seen.starts = starts;
    seen.announced = announced;
    seen.body = std::move(pieces);
    return seen;
}

void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.name; }

class HttpRedirectRules : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(HttpRedirectRules, TheClientFollowsAsLibcurlDoes) {
    const RedirectCase& c = GetParam();
    const ScriptedServer server = ScriptedServer::routed(c.routes, Transport::tls);
    const Client client = Client::build().value();  // trusts the server's CA; ended first
    const Request request = request_of(c, server);
    const auto filled = [&](std::string text) {
        for (auto at = text.find("{start}"); at != std::string::npos; at = text.find("{start}"))
            text.replace(at, 7, c.start);
        return server.with_ports(std::move(text));
    };

    Observed expected = observe(server, [&] { return curl_follows(request); });
    const std::string by_libcurl = as_sent(expected);
    if (c.difference) {
        c.difference->client_does(expected);
        EXPECT_NE(filled(as_sent(expected)), by_libcurl)
            << "listed as a difference, yet libcurl does the same: " << c.difference->why;
    }
    SCOPED_TRACE(c.difference ? fmt::format("differing on purpose: {}\nlibcurl: {}",
                                            c.difference->why, by_libcurl)
                              : std::string("as libcurl"));

    EXPECT_EQ(as_sent(observe(server, [&] { return observed_response(client.send(request)); })),
              filled(as_sent(expected)))
        << "sent";
    EXPECT_EQ(as_streamed(observe(server, [&] { return stream_with(client, request); })),
              filled(as_streamed(streamed(expected))))
        << "streamed";
    EXPECT_EQ(as_sent(observe(
                  server,
                  [&] { return observed_response(client.send_tolerating_broken_body(request)); })),
              filled(as_sent(tolerating_broken_body(expected))))
        << "sent, tolerating a broken body";
}

std::string test_name(const ::testing::TestParamInfo<RedirectCase>& info) {
    std::string name;
    bool capital = true;
    for (const char ch : info.param.name) {
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            name += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
            capital = false;
        } else {
            capital = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpRedirectRules, ::testing::ValuesIn(redirect_cases()),
                         test_name);

}  // namespace
}  // namespace vantora::http
