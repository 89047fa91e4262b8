// The shared HTTP/1.1 client: one connection pool for every thread, user agent
// "VantoraLauncher/0.1", redirects followed only to https addresses, proxies from the standard
// environment variables, no time-outs and no retries.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace vantora::http {

using Headers = std::vector<std::pair<std::string, std::string>>;
using FormFields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    Headers headers;  // e.g. {"Accept", "application/json"}, {"Authorization", "Bearer …"}
    std::optional<std::string> body;
    std::optional<std::string> content_type;  // sent as Content-Type when a body is given

    static Request get(std::string url);
    // POST with a form-encoded body, fields kept in the given order.
    static Request post_form(std::string url, const FormFields& fields);
    // POST with a JSON body given as its text.
    static Request post_json(std::string url, std::string json_text);
    Request& header(std::string name, std::string value);
    Request& accept(std::string value);
    Request& bearer(std::string_view token);
};

struct Response {
    long status = 0;
    std::string url;   // the final address, after redirects
    std::string body;  // empty when the body was streamed
};

// Called once when the answer began and its status passed: before the first piece, or, when no
// piece comes, before stream returns, also with the read error of an answer that broke off. So a
// failed stream whose on_start ran had an answer. Given the announced length when the server
// gave a sound one.
using OnStart = std::function<void(std::optional<std::uint64_t> announced_length)>;
using OnChunk = std::function<void(std::string_view piece)>;

// A handle: copies share one client and its connection pool; usable from any thread.
class Client {
  public:
    // Certificates come from the system store, or from the file that SSL_CERT_FILE names.
    static Result<Client> build();

    // Both fail with "error sending request for url (…)" until a status line of the final answer
    // (after any redirects followed; a chain beyond the redirect limit has none) arrives, and with
    // "error reading response body from url (…)" after it, each over its cause. An informational
    // status (1xx, as curl reads the status line) is never the final answer: an exchange that ends
    // with one fails as a send error. An answer whose header block never ends (only an empty line
    // ends it; a redirect so cut is not followed), whose first header line is folded, whose
    // Content-Length or Transfer-Encoding is folded over several lines, whose Content-Length is not
    // a decimal number within curl's 63-bit lengths or differs from another it gives, or whose body
    // ends before that length, is a read error, never a short success. Only the header block
    // counts: the trailer after a chunked body never redirects, frames or fails an answer. A
    // redirect whose header block is whole is followed, whatever becomes of its body.

    // Sends the request and reads the body whole. Any status is a success here.
    [[nodiscard]] Result<Response> send(const Request& request) const;
    // Sends the request and hands the body over piece by piece as it arrives. A status of 400 to
    // 599 fails as error_for_status does, before on_start, so no error page reaches on_chunk.
    [[nodiscard]] Result<Response> stream(const Request& request, const OnStart& on_start,
                                          const OnChunk& on_chunk) const;
    // As send, but once the final answer began, a read error is no failure: the response then
    // has that answer's status and an empty body, for callers that judge by the status alone.
    [[nodiscard]] Result<Response> send_tolerating_broken_body(const Request& request) const;

    struct Shared;

  private:
    explicit Client(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

// Statuses 400 to 599 become an error naming the status and the address, e.g.
// "HTTP status client error (404 Not Found) for url (https://host/path)".
[[nodiscard]] Result<Response> error_for_status(Result<Response> response);

// Convenience: GET, status check, body whole.
[[nodiscard]] Result<std::string> get_text(const Client& client, const std::string& url);

// Percent-encoding of a form value (application/x-www-form-urlencoded).
[[nodiscard]] std::string form_encode(const FormFields& fields);

// The scheme, in lower case, of an absolute address with a host (curl's URL parser decides);
// none for anything else.
[[nodiscard]] std::optional<std::string> absolute_url_scheme(std::string_view url);

// True for an absolute https address (scheme compared without case).
[[nodiscard]] bool is_https_url(std::string_view url);

}  // namespace vantora::http
