// The shared HTTP client on libcurl: each request, and each hop of its redirects, runs as a
// transfer of its own on a fresh easy handle and a holder lent by the pool (http_pool), with the
// answer's framing watched (http_answer). Redirects are followed here, not by libcurl, so that
// every connection that carries a hop passes the pool's checks first.
#include "platform/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii_text.hpp"
#include "platform/curl_handles.hpp"
#include "platform/http_answer.hpp"
#include "platform/http_pool.hpp"
#include "platform/http_redirect.hpp"
#include "platform/http_status.hpp"

namespace vantora::http {

using detail::AnswerReader;
using detail::AnswerWatch;

namespace {

constexpr const char* user_agent = "VantoraLauncher/0.1";
// Protocols a request may start with; callers decide which addresses they hand in, and a
// redirect leads only to https (next_hop).
constexpr const char* request_protocols = "http,https";

CURLcode init_curl_once() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);  // thread-safe static
    return code;
}

// A header line must stay one line: a CR, LF or NUL from outside input would forge headers.
bool is_single_line(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return same_without_case(header.first, name); });
}

Result<detail::HeaderList> header_list(const Request& request) {
    detail::HeaderList owned;
    auto append = [&](const std::string& line) {
        curl_slist* head = curl_slist_append(owned.get(), line.c_str());
        if (!head) return false;
        if (!owned) owned.reset(head);  // later appends keep the same head
        return true;
    };
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || !is_single_line(name) || !is_single_line(value) ||
            name.find(':') != std::string::npos)
            return fail("invalid header `{}` for url ({})", name, request.url);
        if (!append(name + ": " + value)) return fail("out of memory building headers");
    }
    if (request.body) {
        if (request.content_type) {
            if (!is_single_line(*request.content_type))
                return fail("invalid Content-Type for url ({})", request.url);
            if (!append("Content-Type: " + *request.content_type))
                return fail("out of memory building headers");
        } else if (!has_header(request.headers, "Content-Type")) {
            // curl would otherwise label every body as a form.
            if (!append("Content-Type:")) return fail("out of memory building headers");
        }
        // No "Expect: 100-continue" round trip before larger bodies.
        if (!append("Expect:")) return fail("out of memory building headers");
    }
    return owned;
}

}  // namespace

struct Client::Shared {
    detail::Pool pool;
    std::optional<std::string> ca_file;  // from SSL_CERT_FILE; else the system store
};

Result<Client> Client::build() {
    if (const CURLcode code = init_curl_once(); code != CURLE_OK)
        return std::unexpected(
            Error(curl_easy_strerror(code)).context("cannot initialise libcurl"));
    auto shared = std::make_shared<Shared>();
    if (auto started = shared->pool.start(); !started)
        return std::unexpected(std::move(started.error()));
    if (const char* ca_file = std::getenv("SSL_CERT_FILE"); ca_file && *ca_file)
        shared->ca_file = ca_file;
    return Client(std::move(shared));
}

namespace {

// The request's options on a fresh easy handle; what they point at outlives the transfer.
void set_options(CURL* easy, const Request& request, const curl_slist* headers,
                 const std::optional<std::string>& ca_file, char* error_text) {
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request_protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (ca_file) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file->c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);  // that file instead of the store
    }
    if (request.method == "POST") {
        const std::string& body = request.body ? *request.body : std::string();
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    // A proxy's CONNECT answer is not the server's: keep it from the header watch.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

// How one hop ended: a redirect to follow, or the outcome of the whole request.
struct HopEnd {
    std::optional<detail::Redirect> redirect;  // its Location resolved into the target
    Result<Response> outcome = std::unexpected(Error("no answer"));
    std::optional<detail::Answer> started;  // the final answer, once its on_start ran
};

// Sends one hop of `request` (first sent to `request_url`) on a holder for its origin.
HopEnd run_hop(Client::Shared& shared, const Request& hop, const std::string& request_url,
               const AnswerReader& reader) {
    HopEnd end;
    auto headers = header_list(hop);
    if (!headers) {
        end.outcome = std::unexpected(std::move(headers.error()));
        return end;
    }
    std::array<char, CURL_ERROR_SIZE> error_text{};
    AnswerWatch watch(reader);
    // Declared after what the easy handle's options point at, and the easy handle after its
    // holder, so each goes before what it uses.
    const detail::Pool::Lease holder = shared.pool.take(detail::origin_of(hop.url).value_or(""));
    const detail::EasyHandle easy = shared.pool.fresh_easy();
    if (!holder || !easy) {
        end.outcome = fail("cannot create a request for url ({})", request_url);
        return end;
    }
    set_options(easy.get(), hop, headers->get(), shared.ca_file, error_text.data());
    watch.attach(easy.get());
    auto code = detail::run_transfer(*holder, easy.get(), watch.answer_tls());
    watch.rethrow_callback_failure();
    if (!code) {
        end.outcome = detail::sending_failure(std::move(code.error()), request_url);
        return end;
    }
    if (auto redirect = watch.redirect()) {
        auto target = detail::redirect_target(hop.url, redirect->location);
        if (target)
            end.redirect = detail::Redirect{redirect->status, std::move(*target)};
        else
            end.outcome = detail::sending_failure(std::move(target.error()), request_url);
        return end;
    }
    end.outcome = watch.conclude(*code, request_url, error_text.data());
    end.started = watch.started_answer();
    return end;
}

// Sends the request and follows its redirects, hop by hop; `started` gets the final answer once
// its on_start ran.
Result<Response> perform(Client::Shared& shared, const Request& request, const AnswerReader& reader,
                         std::optional<detail::Answer>& started) {
    if (request.method != "GET" && request.method != "POST")
        return fail("unsupported method {} for url ({})", request.method, request.url);
    if (request.method == "GET" && request.body)
        return fail("a GET request carries no body (url ({}))", request.url);
    if (request.url.find('\0') != std::string::npos) return fail("invalid url ({})", request.url);

    Request hop = request;
    for (long redirects = 0;; ++redirects) {
        HopEnd end = run_hop(shared, hop, request.url, reader);
        if (!end.redirect) {
            started = std::move(end.started);
            return std::move(end.outcome);
        }
        if (redirects == detail::max_redirects)
            return detail::sending_failure(
                Error(fmt::format("Maximum ({}) redirects followed", detail::max_redirects)),
                request.url);
        auto next =
            detail::next_hop(request, hop, end.redirect->status, std::move(end.redirect->location));
        if (!next) return detail::sending_failure(std::move(next.error()), request.url);
        hop = std::move(*next);
    }
}

// The answer with its body whole; `tolerate_broken_body` keeps the status of an answer that
// began and then failed, without the part of the body it brought.
Result<Response> read_whole(Client::Shared& shared, const Request& request,
                            bool tolerate_broken_body) {
    std::string body;
    const OnStart ignore_length = [](std::optional<std::uint64_t>) {};
    const OnChunk collect = [&body](std::string_view piece) { body.append(piece); };
    std::optional<detail::Answer> started;
    auto response =
        perform(shared, request, {ignore_length, collect, /*check_status=*/false}, started);
    if (response) {
        response->body = std::move(body);
    } else if (tolerate_broken_body && started) {
        return Response{.status = started->status, .url = started->url, .body = {}};
    }
    return response;
}

}  // namespace

Result<Response> Client::send(const Request& request) const {
    return read_whole(*shared_, request, /*tolerate_broken_body=*/false);
}

Result<Response> Client::send_tolerating_broken_body(const Request& request) const {
    return read_whole(*shared_, request, /*tolerate_broken_body=*/true);
}

Result<Response> Client::stream(const Request& request, const OnStart& on_start,
                                const OnChunk& on_chunk) const {
    std::optional<detail::Answer> started;
    return perform(*shared_, request, {on_start, on_chunk, /*check_status=*/true}, started);
}

Request Request::get(std::string url) {
    Request request;
    request.url = std::move(url);
    return request;
}

Request Request::post_form(std::string url, const FormFields& fields) {
    Request request;
    request.method = "POST";
    request.url = std::move(url);
    request.body = form_encode(fields);
    request.content_type = "application/x-www-form-urlencoded";
    return request;
}

Request Request::post_json(std::string url, std::string json_text) {
    Request request;
    request.method = "POST";
    request.url = std::move(url);
    request.body = std::move(json_text);
    request.content_type = "application/json";
    return request;
}

Request& Request::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Request& Request::accept(std::string value) { return header("Accept", std::move(value)); }

Request& Request::bearer(std::string_view token) {
    return header("Authorization", fmt::format("Bearer {}", token));
}

Result<Response> error_for_status(Result<Response> response) {
    if (!response) return response;
    if (auto error = detail::status_error(response->status, response->url))
        return std::unexpected(std::move(*error));
    return response;
}

Result<std::string> get_text(const Client& client, const std::string& url) {
    auto response = error_for_status(client.send(Request::get(url)));
    if (!response) return std::unexpected(std::move(response.error()));
    return std::move(response->body);
}

std::string form_encode(const FormFields& fields) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    auto encode = [&](std::string& out, std::string_view text) {
        for (const char ch : text) {
            const auto byte = static_cast<unsigned char>(ch);
            if (std::isalnum(byte) || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
                out += ch;
            } else if (ch == ' ') {
                out += '+';
            } else {
                out += '%';
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            }
        }
    };
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        encode(out, name);
        out += '=';
        encode(out, value);
    }
    return out;
}

}  // namespace vantora::http
