#include "platform/http_answer.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <expected>
#include <ranges>
#include <system_error>

#include "platform/ascii_text.hpp"
#include "platform/http_status.hpp"

namespace vantora::http::detail {

namespace {

// Headers whose meaning curl reads from their first line alone, so that a folded one could mean
// other than what it takes: the two that frame the body, and a redirect's target.
constexpr std::array<std::string_view, 3> watched_headers = {"Content-Length", "Transfer-Encoding",
                                                             "Location"};

constexpr std::string_view folded_first_line = "the response begins its headers with a folded line";

// The length a Content-Length value gives, or why it cannot frame a body: curl takes the leading
// digits of "0x10" or of "5, 3" and ignores a value beyond its 63-bit lengths, then reads to the
// close.
std::expected<curl_off_t, std::string> decimal_length(std::string_view value) {
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos)
        return std::unexpected("the Content-Length of the response is not a decimal number");
    curl_off_t length = 0;
    if (std::from_chars(value.data(), value.data() + value.size(), length).ec != std::errc())
        return std::unexpected("the Content-Length of the response is too large");
    return length;
}

// The OpenSSL connection the transfer runs on now, or null (plain TCP, another TLS library).
// curl gives it only while the transfer runs.
SSL* tls_connection(CURL* easy) {
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info ||
        info->backend != CURLSSLBACKEND_OPENSSL)
        return nullptr;
    return static_cast<SSL*>(info->internals);
}

// The watched header that a header line gives, or empty; curl wants the colon right after the
// name.
std::string_view watched_header_of(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    const auto found = std::ranges::find_if(watched_headers, [&](std::string_view name) {
        return same_without_case(line.substr(0, colon), name);
    });
    return found == watched_headers.end() ? std::string_view() : *found;
}

std::string_view header_value(std::string_view line) {
    return trimmed(line.substr(line.find(':') + 1));
}

}  // namespace

std::unexpected<Error> sending_failure(Error cause, const std::string& request_url) {
    return std::unexpected(
        std::move(cause).context(fmt::format("error sending request for url ({})", request_url)));
}

void AnswerWatch::attach(CURL* easy) {
    easy_ = easy;
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &AnswerWatch::watch_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &AnswerWatch::check_before_request);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AnswerWatch::write_piece);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
}

bool AnswerWatch::is_redirect_status() const {
    return answer_ && answer_->status >= 300 && answer_->status < 400;
}

// Called before the first piece, or at the end of an answer that began and brought none.
// False refuses the status.
bool AnswerWatch::begin() {
    started_ = true;
    if (reader_.check_status) {
        refused_ = status_error(answer_->status, answer_->url);
        if (refused_) return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> announced;
    if (length >= 0 && !broken_) announced = static_cast<std::uint64_t>(length);
    reader_.on_start(announced);
    return true;
}

// Takes the value of one Content-Length header, a comma list of lengths, into the answer's
// length; why the body's size cannot be known, if it cannot. Repeated lengths must agree:
// curl keeps the last one.
std::optional<std::string> AnswerWatch::take_length(std::string_view value) {
    for (const auto member : value | std::views::split(',')) {
        const auto length = decimal_length(trimmed(std::string_view(member.begin(), member.end())));
        if (!length) return length.error();
        if (content_length_ && *content_length_ != *length)
            return "the response announces two different Content-Length values";
        content_length_ = *length;
    }
    return std::nullopt;
}

// Takes a status line, as curl read it: the status decides whether it begins the answer.
void AnswerWatch::take_status_line(std::string_view line) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    answer_.reset();
    keep_alive_.start(line, status);
    if (status / 100 != 1) {
        char* url = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url);
        answer_ = Answer{status, url ? url : ""};
    }
    headers_ended_ = false;
    answer_tls_.forget();
    content_length_.reset();
    location_.reset();
    watched_header_ = {};
}

// Why a folded line cannot go on, if it cannot. An obsolete folding continues the header
// before, even on a line of blanks.
std::optional<std::string> AnswerWatch::refuse_folding() const {
    if (at_status_line_) return std::string(folded_first_line);
    if (watched_header_ == "Location" && !is_redirect_status()) return std::nullopt;
    if (!watched_header_.empty())
        return fmt::format("the response folds its {} over several lines", watched_header_);
    return std::nullopt;
}

// Sees every header line of every answer, status lines and blank ends included, so the end of
// the transfer can tell an answer whose headers never ended. Returning 0 stops the transfer.
size_t AnswerWatch::watch_header(char* data, size_t size, size_t count, void* user) {
    auto& watch = *static_cast<AnswerWatch*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    // The trailer fields after a chunked body: the header block alone decides the answer.
    if (watch.answer_ && watch.headers_ended_) return length;
    const bool status_line = line.starts_with("HTTP/");
    if (status_line) {
        watch.take_status_line(line);
    } else if (line == "\r\n" || line == "\n") {
        watch.headers_ended_ = true;
        watch.watched_header_ = {};
        if (watch.answer_) watch.answer_tls_.note(tls_connection(watch.easy_));
        // A redirect's body is read only to keep its connection: when the connection ends after
        // it anyway, or the body runs to the close, the redirect is followed now.
        if (watch.location_ && !watch.keep_alive_.connection_outlives_body()) return 0;
    } else if (line.starts_with(' ') || line.starts_with('\t')) {
        watch.broken_ = watch.refuse_folding();
        if (watch.broken_) return 0;
    } else {
        watch.keep_alive_.take(line);
        watch.watched_header_ = watched_header_of(line);
        if (watch.watched_header_ == "Content-Length") {
            watch.broken_ = watch.take_length(header_value(line));
            if (watch.broken_) return 0;
        } else if (watch.watched_header_ == "Location" && watch.is_redirect_status() &&
                   !watch.location_ && !header_value(line).empty()) {
            watch.location_ = std::string(header_value(line));  // the first one counts, as in curl
        }
    }
    watch.at_status_line_ = status_line;
    return length;
}

// Runs before the request goes out, and again when curl retries it on a new connection (after a
// reused one that closed without a byte).
int AnswerWatch::check_before_request(void* user, char*, char*, int, int) {
    static_cast<AnswerWatch*>(user)->answer_tls_.forget();
    return CURL_PREREQFUNC_OK;
}

size_t AnswerWatch::write_piece(char* data, size_t size, size_t count, void* user) {
    auto& watch = *static_cast<AnswerWatch*>(user);
    const size_t length = size * count;
    if (!watch.answer_) {
        watch.body_after_informational_ = true;  // the answer that would frame it never came
        return 0;
    }
    if (watch.location_) return length;  // a redirect's body
    try {
        if (!watch.started_ && !watch.begin()) return 0;
        watch.reader_.on_chunk(std::string_view(data, length));
    } catch (...) {
        watch.callback_failure_ = std::current_exception();
        return 0;
    }
    return length;
}

std::optional<Redirect> AnswerWatch::redirect() const {
    if (broken_ || !answer_ || !headers_ended_ || !location_) return std::nullopt;
    return Redirect{answer_->status, *location_};
}

std::optional<Answer> AnswerWatch::started_answer() const {
    if (!started_) return std::nullopt;
    return answer_;
}

void AnswerWatch::rethrow_callback_failure() const {
    if (callback_failure_) std::rethrow_exception(callback_failure_);
}

Result<Response> AnswerWatch::conclude(CURLcode code, const std::string& request_url,
                                       const char* error_text) {
    if (refused_) return std::unexpected(std::move(*refused_));

    // The answer began once a final status line came; an answer whose header block never ended
    // stays the answer, whatever curl did after it.
    const bool began = answer_.has_value();
    const bool cut = began && !headers_ended_;
    // curl refuses a folded line that no header of the transfer came before, and the header
    // watch never sees it.
    if (code == CURLE_BAD_FUNCTION_ARGUMENT && at_status_line_ && !broken_)
        broken_ = std::string(folded_first_line);
    // curl takes a 101 it never asked for as the final answer, with what follows as its body.
    if (!began && (code == CURLE_OK || body_after_informational_)) {
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        char* effective = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
        broken_ =
            fmt::format("unexpected informational status {} as the final answer from url ({})",
                        status, effective ? effective : request_url);
    }
    // curl 7.88 counts a connection that ends inside the header block as a whole answer.
    if (cut && !broken_ && code == CURLE_OK)
        broken_ = "connection closed before the end of the response headers";
    if (code != CURLE_OK || broken_) {
        Error cause(broken_         ? *broken_
                    : error_text[0] ? std::string(error_text)
                                    : std::string(curl_easy_strerror(code)));
        if (!began) return sending_failure(std::move(cause), request_url);
        // The answer's status and on_start come before its read error, as before a first piece.
        if (!started_ && !begin()) return std::unexpected(std::move(*refused_));
        return std::unexpected(std::move(cause).context(
            fmt::format("error reading response body from url ({})", answer_->url)));
    }
    if (!started_ && !begin()) return std::unexpected(std::move(*refused_));
    return Response{.status = answer_->status, .url = answer_->url, .body = {}};
}

}  // namespace vantora::http::detail
