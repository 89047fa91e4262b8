/*
 * Answers the path commands by working on path text with std::filesystem. join and resolve combine
 * a `paths` list, while the other five read a single `path` string. Results pass through
 * normal_text, which drops the separator that lexically_normal leaves behind. Only resolve looks
 * beyond the text, reading the current directory through fs::absolute. Names outside the group
 * yield nullopt rather than an error.
 */
#include "window/path_commands.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vitrail {

namespace {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> joined_paths(const nlohmann::json& args,
                                                  std::string_view command) {
    const auto paths = args.find("paths");
    if (paths == args.end() || !paths->is_array())
        return std::unexpected(
            fmt::format("invalid args for {}: `paths` must be a list of strings", command));
    fs::path out;
    for (const auto& part : *paths) {
        if (!part.is_string())
            return std::unexpected(
                fmt::format("invalid args for {}: `paths` must be a list of strings", command));
        // An absolute part replaces whatever came before it, so ["a", "/b"] joins to "/b". An
        // empty list leaves the path empty, which normal_text turns into ".".
        out /= part.get<std::string>();
    }
    return out;
}

// Lexically normal, without the trailing separator that lexically_normal keeps after "..".
std::string normal_text(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    // E.g. "a/b/.." normalizes to "a/" and comes back as "a", while a lone "/" is kept.
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text.empty() ? "." : text;
}

Outcome run_on_path(std::string_view command, const nlohmann::json& args) {
    auto text = string_arg(args, "path", command);
    if (!text) return refuse(text.error());
    const fs::path path(*text);
    if (command == "basename") {
        std::string name = path.filename().string();
        if (name.empty()) return refuse(fmt::format("path `{}` has no file name", *text));
        const auto ext = args.find("ext");
        if (ext != args.end() && ext->is_string()) {
            const std::string suffix = ext->get<std::string>();
            // The suffix is cut only when the name is longer than it: "report.txt" with ".txt"
            // gives "report", but ".txt" alone stays whole.
            if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix))
                name.resize(name.size() - suffix.size());
        }
        return answer(name);
    }
    if (command == "dirname") {
        if (!path.has_parent_path()) return refuse(fmt::format("path `{}` has no parent", *text));
        return answer(path.parent_path().string());
    }
    if (command == "extname") {
        const std::string extension = path.extension().string();
        if (extension.empty()) return refuse(fmt::format("path `{}` has no extension", *text));
        // The extension includes its dot, so "a.tar.gz" answers "gz".
        return answer(extension.substr(1));
    }
    if (command == "is_absolute") return answer(path.is_absolute());
    return answer(normal_text(path));  // normalize
}

}  // namespace

std::optional<Outcome> run_path_command(std::string_view command, const nlohmann::json& args) {
    if (command == "join" || command == "resolve") {
        auto path = joined_paths(args, command);
        if (!path) return refuse(path.error());
        if (command == "resolve") return answer(normal_text(fs::absolute(*path)));
        return answer(normal_text(*path));
    }
    if (command == "basename" || command == "dirname" || command == "extname" ||
        command == "is_absolute" || command == "normalize")
        return run_on_path(command, args);
    return std::nullopt;
}

}  // namespace vitrail
