// A small WebDriver client for the program's real window: WebKitWebDriver starts the program,
// and the test finds elements by CSS selector, reads them and clicks or types as a person would.
// Nothing here runs script in the page.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vantora::testing::e2e {

using Reply = std::expected<nlohmann::json, std::string>;  // the answer's value, or why not

// WebKitWebDriver on a free loopback port, ended with the object.
class Driver {
public:
    Driver();  // throws when the driver does not answer in time
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    [[nodiscard]] Reply call(const std::string& method, const std::string& path,
                             const nlohmann::json* body = nullptr) const;

private:
    std::uint16_t port_ = 0;
    int pid_ = -1;
};

// One run of the program, from its start by the driver to its end with the session.
class Session {
public:
    // Starts `program` with `args`; the environment is the test's.
    static std::expected<std::unique_ptr<Session>, std::string> start(
        const Driver& driver, const std::filesystem::path& program,
        const std::vector<std::string>& args = {});
    ~Session();  // ends the session, which closes the program
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The element ids matching the selector, in document order.
    [[nodiscard]] std::vector<std::string> find_all(const std::string& css) const;
    // The rendered text of the first match ("" when hidden or missing).
    [[nodiscard]] std::string text(const std::string& css) const;
    // A DOM property of the first match (as text; none when missing).
    [[nodiscard]] std::optional<std::string> property(const std::string& css,
                                                      const std::string& name) const;
    [[nodiscard]] std::optional<std::string> attribute(const std::string& css,
                                                       const std::string& name) const;
    [[nodiscard]] bool displayed(const std::string& css) const;
    [[nodiscard]] bool enabled(const std::string& css) const;
    // A click at the element's centre; fails when it cannot be clicked.
    [[nodiscard]] Reply click(const std::string& css) const;
    // Empties a text field, then types into it.
    [[nodiscard]] Reply type(const std::string& css, const std::string& keys) const;

private:
    Session(const Driver& driver, std::string id) : driver_(driver), id_(std::move(id)) {}
    [[nodiscard]] std::optional<std::string> first(const std::string& css) const;
    [[nodiscard]] Reply element_call(const std::string& method, const std::string& css,
                                     const std::string& what,
                                     const nlohmann::json* body = nullptr) const;

    const Driver& driver_;
    std::string id_;
};

}  // namespace vantora::testing::e2e
