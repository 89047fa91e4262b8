// The shared HTTP client on libcurl. Behind one handle: a CURLSH share of the DNS cache and the
// TLS sessions, and a pool of multi handles, each used by one request at a time and returned
// after it with its kept-alive connection, so requests may run on any thread at once. Every
// request runs on a fresh easy handle: curl 7.88 keeps state from a handle's previous transfer
// that a later reply can reach (its last header, which a folded line is joined onto). Connections
// are not shared through CURLSH: libcurl documents a shared connection cache as unsafe between
// concurrent threads.
#include "platform/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <ranges>
#include <string_view>
#include <system_error>
#include <vector>

namespace vantora::http {

namespace {

constexpr const char* user_agent = "VantoraLauncher/0.1";
// Protocols a request may start with; callers decide which addresses they hand in.
constexpr const char* request_protocols = "http,https";
// Protocols a redirect may lead to: never downgrade to plain http.
constexpr const char* redirect_protocols = "https";
// Bounds a redirect loop; generous for any real chain of mirrors.
constexpr long max_redirects = 10;
// Idle multi handles kept with their connections; a request beyond them gets a multi handle of
// its own, closed after it.
constexpr std::size_t max_idle_holders = 8;
// Connections a multi handle keeps after a transfer: that transfer's own, the one whose socket the
// pool checks before lending the handle again.
constexpr long kept_connections = 1;
// The longest wait for the socket between two turns of a transfer; curl wakes sooner for its own
// timers.
constexpr int max_wait_ms = 1000;
// Headers that frame the body. curl reads each from its first line alone, so a folded one could
// mean another framing than the one it takes.
constexpr std::array<std::string_view, 2> framing_headers = {"Content-Length", "Transfer-Encoding"};

CURLcode init_curl_once() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);  // thread-safe static
    return code;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// A multi handle of the pool, with the socket of the connection its connection cache kept.
struct Holder {
    MultiHandle multi;
    curl_socket_t socket = CURL_SOCKET_BAD;  // none kept
};

// True while nothing waits on an idle connection's socket: no byte, no end of stream, no error.
// curl 7.88 counts a connection with input waiting as alive and would take those unasked bytes as
// the next request's answer. Over TLS, what came in the record that ended the answer waits inside
// OpenSSL instead, and the holder is dropped for it once the transfer ends; anything readable
// later is unasked data or the server's close_notify.
bool is_quiet(curl_socket_t socket) {
    pollfd entry{.fd = socket, .events = POLLIN, .revents = 0};
    return ::poll(&entry, 1, 0) == 0;
}

std::string_view reason_phrase(long status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return "<unknown status code>";
    }
}

std::optional<Error> status_error(long status, const std::string& url) {
    if (status < 400 || status > 599) return std::nullopt;
    const char* kind = status < 500 ? "client" : "server";
    return Error(fmt::format("HTTP status {} error ({} {}) for url ({})", kind, status,
                             reason_phrase(status), url));
}

// A header line must stay one line: a CR, LF or NUL from outside input would forge headers.
bool is_single_line(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool same_without_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return same_without_case(header.first, name); });
}

Result<HeaderList> header_list(const Request& request) {
    HeaderList owned;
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

// The answer that a final (not 1xx) status line began, as curl read that line.
struct Answer {
    long redirects;  // followed before it
    long status;
    std::string url;
};

// One transfer's state, seen by curl's header, pre-request and write callbacks.
struct Transfer {
    Transfer(const OnStart& start, const OnChunk& chunk, bool check)
        : on_start(&start), on_chunk(&chunk), check_status(check) {}

    CURL* easy = nullptr;
    const OnStart* on_start;
    const OnChunk* on_chunk;
    bool check_status;
    bool started = false;
    std::optional<Error> refused;         // a status refused before on_start
    std::exception_ptr callback_failure;  // rethrown once curl has returned
    std::optional<Answer> answer;         // none since the latest status line, when that was a 1xx
    bool headers_ended = false;           // the latest status line's header block ended
    bool at_status_line = false;          // the latest header line was a status line
    // The latest status line's Content-Length, and the framing header the latest header line
    // gave (empty for any other).
    std::optional<curl_off_t> content_length;
    std::string_view framing_header;
    bool body_after_informational = false;  // curl handed on a body with no final status line
    std::optional<std::string> broken;      // what was wrong with the answer; it announces nothing
    // The TLS connection that carried the answer, once its header block ended; forgotten at
    // every new request and status line, so it is never another connection's.
    SSL* answer_tls = nullptr;

    // Called before the first piece, or at the end of an answer that began and brought none.
    // False refuses the status.
    bool begin() {
        started = true;
        if (check_status) {
            refused = status_error(answer->status, answer->url);
            if (refused) return false;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        std::optional<std::uint64_t> announced;
        if (length >= 0 && !broken) announced = static_cast<std::uint64_t>(length);
        (*on_start)(announced);
        return true;
    }
};

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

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

// Takes the value of one Content-Length header, a comma list of lengths, into the answer's
// length; why the body's size cannot be known, if it cannot. Repeated lengths must agree:
// curl keeps the last one.
std::optional<std::string> take_length(Transfer& transfer, std::string_view value) {
    for (const auto member : value | std::views::split(',')) {
        const auto length = decimal_length(trimmed(std::string_view(member.begin(), member.end())));
        if (!length) return length.error();
        if (transfer.content_length && *transfer.content_length != *length)
            return "the response announces two different Content-Length values";
        transfer.content_length = *length;
    }
    return std::nullopt;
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

constexpr std::string_view folded_first_line = "the response begins its headers with a folded line";

// Takes a status line, as curl read it: the status decides whether it begins the answer.
void take_status_line(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.answer.reset();
    if (status / 100 != 1) {
        long redirects = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_COUNT, &redirects);
        char* url = nullptr;
        curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &url);
        transfer.answer = Answer{redirects, status, url ? url : ""};
    }
    transfer.headers_ended = false;
    transfer.answer_tls = nullptr;
    transfer.content_length.reset();
    transfer.framing_header = {};
}

// The framing header that a header line gives, or empty; curl wants the colon right after the
// name.
std::string_view framing_header_of(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    const auto found = std::ranges::find_if(framing_headers, [&](std::string_view name) {
        return same_without_case(line.substr(0, colon), name);
    });
    return found == framing_headers.end() ? std::string_view() : *found;
}

// Why a folded line cannot go on, if it cannot. An obsolete folding continues the header
// before, even on a line of blanks.
std::optional<std::string> refuse_folding(const Transfer& transfer) {
    if (transfer.at_status_line) return std::string(folded_first_line);
    if (!transfer.framing_header.empty())
        return fmt::format("the response folds its {} over several lines", transfer.framing_header);
    return std::nullopt;
}

// Sees every header line of every answer, status lines and blank ends included, so the end of
// the transfer can tell an answer whose headers never ended. Returning 0 stops the transfer.
size_t watch_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    const bool status_line = line.starts_with("HTTP/");
    if (status_line) {
        take_status_line(transfer);
    } else if (line == "\r\n" || line == "\n") {
        transfer.headers_ended = true;
        transfer.framing_header = {};
        if (transfer.answer) transfer.answer_tls = tls_connection(transfer.easy);
    } else if (line.starts_with(' ') || line.starts_with('\t')) {
        transfer.broken = refuse_folding(transfer);
        if (transfer.broken) return 0;
    } else {
        transfer.framing_header = framing_header_of(line);
        if (transfer.framing_header == "Content-Length") {
            transfer.broken = take_length(transfer, trimmed(line.substr(line.find(':') + 1)));
            if (transfer.broken) return 0;
        }
    }
    transfer.at_status_line = status_line;
    return length;
}

// Runs before each request goes out, the redirects' included: a redirect is followed only once
// its header block ended.
int check_before_request(void* user, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.answer_tls = nullptr;  // the next answer may come on another connection
    const bool answer_cut = transfer.answer && !transfer.headers_ended;
    return answer_cut ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

size_t write_piece(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (!transfer.answer) {
        transfer.body_after_informational = true;  // the answer that would frame it never came
        return 0;
    }
    try {
        if (!transfer.started && !transfer.begin()) return 0;
        (*transfer.on_chunk)(std::string_view(data, length));
    } catch (...) {
        transfer.callback_failure = std::current_exception();
        return 0;
    }
    return length;
}

}  // namespace

struct Client::Shared {
    struct ShareDeleter {
        void operator()(CURLSH* share) const { curl_share_cleanup(share); }
    };
    // Gives a holder back to the pool when its request is done.
    struct GiveBack {
        Shared* shared;
        void operator()(Holder* holder) const { shared->give_back(holder); }
    };
    using Lease = std::unique_ptr<Holder, GiveBack>;

    // Destroyed in reverse order: the idle holders close their connections before the share
    // goes, and the share takes its locks while it is cleaned up.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::unique_ptr<CURLSH, ShareDeleter> share;
    std::optional<std::string> ca_file;  // from SSL_CERT_FILE; else the system store
    std::mutex idle_mutex;
    std::vector<std::unique_ptr<Holder>> idle;  // the most recently returned last

    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].unlock();
    }

    // The idle holder returned last whose connection has nothing waiting on it, the likeliest to
    // be still open, else a new one; null when curl cannot make one. Holders passed over are
    // closed with their connections, once the lock is released.
    Lease take() {
        std::vector<std::unique_ptr<Holder>> stale;
        {
            std::lock_guard lock(idle_mutex);
            while (!idle.empty()) {
                std::unique_ptr<Holder> holder = std::move(idle.back());
                idle.pop_back();
                if (is_quiet(holder->socket)) return Lease(holder.release(), GiveBack{this});
                stale.push_back(std::move(holder));
            }
        }
        auto holder = std::make_unique<Holder>();
        holder->multi.reset(curl_multi_init());
        if (!holder->multi || curl_multi_setopt(holder->multi.get(), CURLMOPT_MAXCONNECTS,
                                                kept_connections) != CURLM_OK)
            return Lease(nullptr, GiveBack{this});
        return Lease(holder.release(), GiveBack{this});
    }

    // An easy handle that never ran a transfer, joined to the share; null when curl cannot make
    // one.
    EasyHandle fresh_easy() {
        EasyHandle easy(curl_easy_init());
        if (easy && curl_easy_setopt(easy.get(), CURLOPT_SHARE, share.get()) != CURLE_OK)
            easy.reset();
        return easy;
    }

    // A holder whose transfer kept no connection, or one that may hold bytes past its answer, is
    // closed: an earlier connection of that transfer may still be in its cache, unchecked. So is
    // a holder beyond the idle ones kept.
    void give_back(Holder* returned) {
        std::unique_ptr<Holder> holder(returned);
        if (holder->socket == CURL_SOCKET_BAD) return;
        std::lock_guard lock(idle_mutex);
        if (idle.size() < max_idle_holders) idle.push_back(std::move(holder));
    }
};

Result<Client> Client::build() {
    if (const CURLcode code = init_curl_once(); code != CURLE_OK)
        return std::unexpected(
            Error(curl_easy_strerror(code)).context("cannot initialise libcurl"));
    auto shared = std::make_shared<Shared>();
    shared->share.reset(curl_share_init());
    CURLSH* share = shared->share.get();
    if (!share) return fail("cannot create the shared DNS and TLS session cache");
    CURLSHcode code = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    if (code == CURLSHE_OK) code = curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    if (code == CURLSHE_OK) code = curl_share_setopt(share, CURLSHOPT_USERDATA, shared.get());
    for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        if (code == CURLSHE_OK) code = curl_share_setopt(share, CURLSHOPT_SHARE, data);
    }
    if (code != CURLSHE_OK)
        return std::unexpected(Error(curl_share_strerror(code))
                                   .context("cannot set up the shared DNS and TLS session cache"));
    if (const char* ca_file = std::getenv("SSL_CERT_FILE"); ca_file && *ca_file)
        shared->ca_file = ca_file;
    return Client(std::move(shared));
}

namespace {

// The request's options on a fresh easy handle; what they point at outlives the transfer.
void set_options(CURL* easy, const Request& request, const curl_slist* headers,
                 const std::optional<std::string>& ca_file, Transfer& transfer, char* error_text) {
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request_protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects);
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
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &watch_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    // A proxy's CONNECT answer is not the server's: keep it from the header watch.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &check_before_request);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_piece);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
}

// True when the connection that carried the answer left nothing unread above its socket. Over
// TLS, curl reads a body only up to its length: bytes past it in the record that ended it stay
// in OpenSSL, where no poll of the socket sees them, and would answer the next request. A TLS
// connection whose answer left no OpenSSL connection to look at is not trusted either.
bool left_nothing_unread(CURL* easy, const Transfer& transfer) {
    char* scheme = nullptr;
    curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme);
    if (scheme && same_without_case(scheme, "http")) return true;
    return transfer.answer_tls && SSL_has_pending(transfer.answer_tls) == 0;
}

// Runs one transfer on a holder's multi handle, whose connection cache keeps the connection for
// the next, and notes that connection's socket when it may carry another request; curl's result
// for it, or why the multi handle could not run it.
Result<CURLcode> run_transfer(Holder& holder, CURL* easy, const Transfer& transfer) {
    CURLM* multi = holder.multi.get();
    CURLMcode status = curl_multi_add_handle(multi, easy);
    std::optional<CURLcode> result;
    while (status == CURLM_OK && !result) {
        int running = 0;
        status = curl_multi_perform(multi, &running);
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE) result = message->data.result;
        if (status == CURLM_OK && !result)
            status = curl_multi_poll(multi, nullptr, 0, max_wait_ms, nullptr);
    }
    // curl finds the connection it kept through the easy handle's multi handle only.
    if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &holder.socket) != CURLE_OK)
        holder.socket = CURL_SOCKET_BAD;
    // Only a kept connection still has its TLS state: one that was closed took it along.
    if (holder.socket != CURL_SOCKET_BAD && !left_nothing_unread(easy, transfer))
        holder.socket = CURL_SOCKET_BAD;
    curl_multi_remove_handle(multi, easy);
    if (!result) return fail("{}", curl_multi_strerror(status));
    return *result;
}

// The response, or the error, that the ended transfer makes.
Result<Response> conclude(CURL* easy, CURLcode code, const Request& request, Transfer& transfer,
                          const char* error_text) {
    if (transfer.refused) return std::unexpected(std::move(*transfer.refused));

    long redirects = 0;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    // An answer whose header block never ended stays the answer, whatever curl did after it.
    const bool cut = transfer.answer && !transfer.headers_ended;
    // The answer began once a final status line came after the last redirect followed; a
    // redirect beyond the limit is one more that was not followed, so no answer came.
    const bool began =
        transfer.answer &&
        (cut || (transfer.answer->redirects == redirects && code != CURLE_TOO_MANY_REDIRECTS));
    // curl refuses a folded line that no header of the transfer came before, and the header
    // watch never sees it.
    if (code == CURLE_BAD_FUNCTION_ARGUMENT && transfer.at_status_line && !transfer.broken)
        transfer.broken = std::string(folded_first_line);
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string final_url = effective ? effective : request.url;
    // curl takes a 101 it never asked for as the final answer, with what follows as its body.
    if (!began && (code == CURLE_OK || transfer.body_after_informational)) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        transfer.broken =
            fmt::format("unexpected informational status {} as the final answer from url ({})",
                        status, final_url);
    }
    // curl 7.88 counts a connection that ends inside the header block as a whole answer, and
    // follows a redirect so cut (the pre-request check stops it before the next request).
    const bool followed = began && transfer.answer->redirects != redirects;
    if (cut && !transfer.broken && (code == CURLE_OK || followed))
        transfer.broken = "connection closed before the end of the response headers";
    if (code != CURLE_OK || transfer.broken) {
        // curl names a refused redirect as an unsupported protocol; say what happened instead.
        const bool refused_redirect = code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0;
        Error cause(transfer.broken ? *transfer.broken
                    : refused_redirect
                        ? fmt::format("redirect to a non-https address refused ({})", final_url)
                    : error_text[0] ? std::string(error_text)
                                    : std::string(curl_easy_strerror(code)));
        if (!began)
            return std::unexpected(std::move(cause).context(
                fmt::format("error sending request for url ({})", request.url)));
        // The answer's status and on_start come before its read error, as before a first piece.
        if (!transfer.started && !transfer.begin())
            return std::unexpected(std::move(*transfer.refused));
        return std::unexpected(std::move(cause).context(
            fmt::format("error reading response body from url ({})", transfer.answer->url)));
    }
    if (!transfer.started && !transfer.begin())
        return std::unexpected(std::move(*transfer.refused));
    return Response{.status = transfer.answer->status, .url = transfer.answer->url, .body = {}};
}

Result<Response> perform(Client::Shared& shared, const Request& request, Transfer& transfer) {
    if (request.method != "GET" && request.method != "POST")
        return fail("unsupported method {} for url ({})", request.method, request.url);
    if (request.method == "GET" && request.body)
        return fail("a GET request carries no body (url ({}))", request.url);
    if (request.url.find('\0') != std::string::npos) return fail("invalid url ({})", request.url);

    auto headers = header_list(request);
    if (!headers) return std::unexpected(std::move(headers.error()));
    std::array<char, CURL_ERROR_SIZE> error_text{};
    // Declared after what the easy handle's options point at, and the easy handle after its
    // holder, so each goes before what it uses.
    const Client::Shared::Lease holder = shared.take();
    const EasyHandle easy = shared.fresh_easy();
    if (!holder || !easy) return fail("cannot create a request for url ({})", request.url);

    transfer.easy = easy.get();
    set_options(easy.get(), request, headers->get(), shared.ca_file, transfer, error_text.data());
    auto code = run_transfer(*holder, easy.get(), transfer);
    if (transfer.callback_failure) std::rethrow_exception(transfer.callback_failure);
    if (!code)
        return std::unexpected(
            std::move(code.error())
                .context(fmt::format("error sending request for url ({})", request.url)));
    return conclude(easy.get(), *code, request, transfer, error_text.data());
}

// The answer with its body whole; `tolerate_broken_body` keeps the status of an answer that
// began and then failed, without the part of the body it brought.
Result<Response> read_whole(Client::Shared& shared, const Request& request,
                            bool tolerate_broken_body) {
    std::string body;
    const OnStart ignore_length = [](std::optional<std::uint64_t>) {};
    const OnChunk collect = [&body](std::string_view piece) { body.append(piece); };
    Transfer transfer(ignore_length, collect, /*check=*/false);
    auto response = perform(shared, request, transfer);
    if (response) {
        response->body = std::move(body);
    } else if (tolerate_broken_body && transfer.started && transfer.answer) {
        return Response{.status = transfer.answer->status, .url = transfer.answer->url, .body = {}};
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
    Transfer transfer(on_start, on_chunk, /*check=*/true);
    return perform(*shared_, request, transfer);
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
    if (auto error = status_error(response->status, response->url))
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

std::optional<std::string> absolute_url_scheme(std::string_view url) {
    if (url.find('\0') != std::string_view::npos) return std::nullopt;
    UrlHandle parsed(curl_url());
    if (!parsed) return std::nullopt;
    if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
    const bool has_host = host && *host;
    curl_free(host);
    if (!has_host) return std::nullopt;
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
    std::string lower(scheme);
    curl_free(scheme);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower;
}

bool is_https_url(std::string_view url) { return absolute_url_scheme(url) == "https"; }

}  // namespace vantora::http
