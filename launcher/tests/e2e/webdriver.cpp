/*
 * Drives a WebKitWebDriver process over the W3C WebDriver HTTP protocol for the end-to-end tests.
 * A Driver picks a loopback port, starts the driver program on it and polls /status until it
 * answers. Every request then goes through Driver::call, which turns transport errors, non-JSON
 * bodies and non-200 statuses into error text and otherwise returns the reply's "value". A Session
 * is opened with the program and arguments as WebKitGTK browser options. Each element query looks
 * up the first match of a CSS selector afresh before acting on it, and the session is deleted when
 * the Session object is destroyed.
 */
#include "e2e/webdriver.hpp"

#include <csignal>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include "platform/process.hpp"

namespace vantora::testing::e2e {

using nlohmann::json;

namespace {

// The key under which W3C WebDriver names an element.
constexpr const char* element_key = "element-6066-11e4-a52e-4f735466cecf";
// Starting the program and loading its page takes about a second; a loaded machine needs more.
constexpr auto driver_start_budget = std::chrono::seconds(20);
// Read timeout for a single WebDriver call; the connect timeout is set separately, to two seconds.
constexpr auto call_timeout = std::chrono::seconds(60);

// Binding port 0 lets the kernel choose a free loopback port, which getsockname reads back. The
// socket is closed before the driver binds that port.
std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port for the WebDriver");
    ::close(fd);
    return ntohs(address.sin_port);
}

// Strings come back without JSON quotes; other values are dumped, e.g. 3 becomes "3" and true
// becomes "true".
std::string string_of(const json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

Driver::Driver() : port_(free_port()) {
    process::Spec spec{"WebKitWebDriver", {fmt::format("--port={}", port_), "--host=127.0.0.1"}, {}, true};
    auto child = process::start(spec);
    if (!child) throw std::runtime_error("WebKitWebDriver: " + child.error().chain_text());
    pid_ = static_cast<int>(child->pid());
    const auto deadline = std::chrono::steady_clock::now() + driver_start_budget;
    // call fails until the driver's HTTP server listens. It is polled every 50 ms until
    // driver_start_budget runs out.
    while (!call("GET", "/status")) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("WebKitWebDriver did not answer");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A pid of zero or less means no process to stop. Otherwise the destructor sends SIGTERM and
// waits, so no zombie is left.
Driver::~Driver() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

// Any method other than GET or DELETE is sent as POST. A null body posts "{}".
Reply Driver::call(const std::string& method, const std::string& path, const json* body) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(call_timeout);
    client.set_connection_timeout(std::chrono::seconds(2));
    const std::string payload = body != nullptr ? body->dump() : "{}";
    httplib::Result result = method == "GET"    ? client.Get(path)
                             : method == "DELETE" ? client.Delete(path)
                                                  : client.Post(path, payload, "application/json");
    if (!result) return std::unexpected(fmt::format("{} {}: {}", method, path, httplib::to_string(result.error())));
    // Parsing without exceptions yields a discarded value on bad JSON, which is reported with the
    // raw status and body.
    json answer = json::parse(result->body, nullptr, false);
    if (answer.is_discarded() || !answer.contains("value"))
        return std::unexpected(fmt::format("{} {}: status {} {}", method, path, result->status, result->body));
    if (result->status != 200)
        return std::unexpected(fmt::format("{} {}: {}", method, path, answer["value"].dump()));
    return answer["value"];
}

std::expected<std::unique_ptr<Session>, std::string> Session::start(
    const Driver& driver, const std::filesystem::path& program, const std::vector<std::string>& args) {
    const json request = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", program.string()}, {"args", args}}}}}}}};
    // Any call failure, or an answer without sessionId, becomes the error text.
    auto answer = driver.call("POST", "/session", &request);
    if (!answer) return std::unexpected(answer.error());
    if (!answer->contains("sessionId")) return std::unexpected("no session id: " + answer->dump());
    return std::unique_ptr<Session>(new Session(driver, (*answer)["sessionId"].get<std::string>()));
}

// The result is discarded, since a destructor cannot report a failed DELETE.
Session::~Session() { (void)driver_.call("DELETE", "/session/" + id_); }

std::vector<std::string> Session::find_all(const std::string& css) const {
    const json request = {{"using", "css selector"}, {"value", css}};
    auto answer = driver_.call("POST", fmt::format("/session/{}/elements", id_), &request);
    std::vector<std::string> ids;
    // Failed calls and no matches both give an empty vector. Entries lacking the element key are
    // skipped.
    if (!answer || !answer->is_array()) return ids;
    for (const auto& element : *answer)
        if (element.contains(element_key)) ids.push_back(element[element_key].get<std::string>());
    return ids;
}

std::optional<std::string> Session::first(const std::string& css) const {
    auto ids = find_all(css);
    if (ids.empty()) return std::nullopt;
    return ids.front();
}

// The element is looked up again on every call, so no element id is kept between actions.
Reply Session::element_call(const std::string& method, const std::string& css,
                            const std::string& what, const json* body) const {
    auto element = first(css);
    if (!element) return std::unexpected("no element " + css);
    return driver_.call(method, fmt::format("/session/{}/element/{}/{}", id_, *element, what), body);
}

std::string Session::text(const std::string& css) const {
    auto answer = element_call("GET", css, "text");
    return answer ? string_of(*answer) : std::string();
}

std::optional<std::string> Session::property(const std::string& css, const std::string& name) const {
    auto answer = element_call("GET", css, "property/" + name);
    // A JSON null, meaning no such property or attribute, is returned as nullopt, like a failed
    // call.
    if (!answer || answer->is_null()) return std::nullopt;
    return string_of(*answer);
}

std::optional<std::string> Session::attribute(const std::string& css, const std::string& name) const {
    auto answer = element_call("GET", css, "attribute/" + name);
    if (!answer || answer->is_null()) return std::nullopt;
    return string_of(*answer);
}

bool Session::displayed(const std::string& css) const {
    auto answer = element_call("GET", css, "displayed");
    // Errors and non-boolean answers both count as false.
    return answer && answer->is_boolean() && answer->get<bool>();
}

bool Session::enabled(const std::string& css) const {
    auto answer = element_call("GET", css, "enabled");
    return answer && answer->is_boolean() && answer->get<bool>();
}

Reply Session::click(const std::string& css) const {
    // An empty JSON object is sent because these POST endpoints take a JSON body.
    const json empty = json::object();
    return element_call("POST", css, "click", &empty);
}

Reply Session::type(const std::string& css, const std::string& keys) const {
    const json empty = json::object();
    // Clearing first makes the keys replace the field's content. A failed clear is returned
    // without typing.
    if (auto cleared = element_call("POST", css, "clear", &empty); !cleared) return cleared;
    const json request = {{"text", keys}};
    return element_call("POST", css, "value", &request);
}

}  // namespace vantora::testing::e2e
