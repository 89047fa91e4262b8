// The framing watch of one request's answer: what curl's header, pre-request and write callbacks
// see of it, so that the ended transfer can tell a whole answer from one cut short or framed in
// two ways, a redirect to follow from an answer to hand over, and what the caller gets.
#pragma once

#include <curl/curl.h>

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/http_client.hpp"
#include "platform/http_keep_alive.hpp"
#include "platform/http_tls_note.hpp"

namespace vantora::http::detail {

// What the caller does with the final answer.
struct AnswerReader {
    const OnStart& on_start;
    const OnChunk& on_chunk;
    bool check_status;  // a status of 400 to 599 fails before on_start
};

// The answer that a final (not 1xx) status line began, as curl read that line.
struct Answer {
    long status;
    std::string url;
};

// A failure before the final answer began: "error sending request for url (…)" over its cause.
[[nodiscard]] std::unexpected<Error> sending_failure(Error cause, const std::string& request_url);

// A whole redirect: its status, and its Location as given or once resolved.
struct Redirect {
    long status;
    std::string location;
};

// One request's transfer on an easy handle. A redirect's body is read
// and dropped: only the answer at the end of the redirects reaches the reader.
class AnswerWatch {
  public:
    explicit AnswerWatch(const AnswerReader& reader) : reader_(reader) {}
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    // Sets the easy handle's callbacks to this watch, which must outlive the handle.
    void attach(CURL* easy);
    // The redirect to follow: a 3xx status whose header block ended, with a Location that is not
    // empty, however its body ended. The transfer stops at its headers when its connection would
    // not carry another request (and then fails with curl's write error).
    [[nodiscard]] std::optional<Redirect> redirect() const;
    // The response, or the error, that the ended transfer makes of the final answer.
    [[nodiscard]] Result<Response> conclude(CURLcode code, const std::string& request_url,
                                            const char* error_text);
    // The answer handed to the reader once on_start ran.
    [[nodiscard]] std::optional<Answer> started_answer() const;
    // The TLS connection that carried the answer, once its header block ended.
    [[nodiscard]] TlsNote& answer_tls() { return answer_tls_; }
    // An exception that the reader's callbacks threw, rethrown once curl has returned.
    void rethrow_callback_failure() const;

    static size_t watch_header(char* data, size_t size, size_t count, void* user);
    static int check_before_request(void* user, char*, char*, int, int);
    static size_t write_piece(char* data, size_t size, size_t count, void* user);

  private:
    bool begin();
    void take_status_line(std::string_view line);
    std::optional<std::string> take_length(std::string_view value);
    std::optional<std::string> refuse_folding() const;
    [[nodiscard]] bool is_redirect_status() const;

    CURL* easy_ = nullptr;
    const AnswerReader& reader_;
    bool started_ = false;
    std::optional<Error> refused_;         // a status refused before on_start
    std::exception_ptr callback_failure_;  // rethrown once curl has returned
    std::optional<Answer> answer_;         // none since the latest status line, when that was a 1xx
    bool headers_ended_ = false;           // the latest status line's header block ended
    bool at_status_line_ = false;          // the latest header line was a status line
    // The latest status line's Content-Length and Location, and the watched header the latest
    // header line gave (empty for any other).
    std::optional<curl_off_t> content_length_;
    std::optional<std::string> location_;
    std::string_view watched_header_;
    KeepAlive keep_alive_;  // of the latest status line's answer
    bool body_after_informational_ = false;  // curl handed on a body with no final status line
    std::optional<std::string> broken_;      // what was wrong with the answer; it announces nothing
    // Forgotten at every new request and status line, so it is never another connection's.
    TlsNote answer_tls_;
};

}  // namespace vantora::http::detail
