/*
 * Prepares and starts the game's Java process. extract_natives picks the class path jars whose
 * file name holds the platform's natives name, and extract_jar_natives copies each native library
 * inside them into the natives folder, under the bare name that natives_file_name gives it.
 * java_arguments builds the command line, filling the install's game argument templates from the
 * session and the folder paths. launch_game runs the extraction first, then starts Java in the
 * game folder, so the library path always points at freshly written files.
 */
#include "launch/launch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "core/data_dir.hpp"
#include "core/path_text.hpp"
#include "core/relative_path.hpp"
#include "platform/archive.hpp"
#include "platform/control_characters.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace vantora {

namespace fs = std::filesystem;

namespace {

// Matched with ends_with, so the case must agree: "LIB.DLL" is not taken.
constexpr std::array<std::string_view, 3> native_suffixes{".so", ".dll", ".dylib"};
// The game's initial heap is half its maximum, never below this many MiB.
constexpr std::uint32_t min_initial_heap_mb = 512;

// Signature files under META-INF and folder entries never count as natives, whatever their suffix.
bool is_native_entry(const archive::ZipEntry& entry) {
    if (entry.name.starts_with("META-INF/") || entry.is_directory) return false;
    return std::any_of(native_suffixes.begin(), native_suffixes.end(),
                       [&](std::string_view suffix) { return entry.name.ends_with(suffix); });
}

// Every failure here is skipped silently: an unreadable jar, a damaged archive, an unsafe name or
// an entry that cannot be read all leave the folder as it was for that file.
void extract_jar_natives(const fs::path& jar, const fs::path& natives) {
    const auto bytes = files::read_file(jar);
    if (!bytes) return;
    const auto reader = archive::ZipReader::open(*bytes);
    if (!reader) return;
    const auto& entries = reader->entries();
    // The loop walks by index because reader->read takes the entry's position, not the entry
    // itself.
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (!is_native_entry(entries[index])) continue;
        const auto file_name = natives_file_name(entries[index].name);
        if (!file_name) continue;
        const auto content = reader->read(index);
        if (!content) continue;
        // A damaged end still leaves what was read; a file held open by a running game keeps
        // its old content.
        (void)files::write_file_atomic(natives / *file_name, content->bytes);
    }
}

// The search resumes after the inserted value, so a value that itself contains the placeholder is
// not expanded again. For example, with text "${x}-${x}", placeholder "${x}" and value "ab", the
// first match at 0 becomes "ab", the search restarts at 2 and finds the second one, giving
// "ab-ab".
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

// The separator goes between entries only: two paths give "a<sep>b", and an empty class path gives
// "".
std::string joined_classpath(const std::vector<fs::path>& classpath, char separator) {
    std::string out;
    for (std::size_t i = 0; i < classpath.size(); ++i) {
        if (i > 0) out += separator;
        out += path_text(classpath[i]);
    }
    return out;
}

}  // namespace

std::optional<std::string> natives_file_name(std::string_view entry_name) {
    if (has_control_character(entry_name)) return std::nullopt;
    std::string_view rest = entry_name;
    // Two leading separators start a share prefix: "\\server\share\" is dropped whole, and a name
    // that ends before both parts are found has no file name.
    if (rest.size() >= 2 && is_path_separator(rest[0]) && is_path_separator(rest[1])) {
        // "\\server\share" is a prefix, not components.
        rest.remove_prefix(2);
        for (int prefix_part = 0; prefix_part < 2; ++prefix_part) {
            const auto separator = std::find_if(rest.begin(), rest.end(), is_path_separator);
            if (separator == rest.end()) return std::nullopt;
            rest.remove_prefix(static_cast<std::size_t>(separator - rest.begin()) + 1);
        }
    } else if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
               rest[1] == ':') {
        rest.remove_prefix(2);
    }
    // rend minus the reverse iterator is the index just past the last separator. For "a/b.so",
    // with "/" at index 1, it is 2, and substr(2) is "b.so". With no separator the difference is 0
    // and the whole rest is kept.
    const auto last_separator = std::find_if(rest.rbegin(), rest.rend(), is_path_separator);
    const std::string_view last =
        rest.substr(static_cast<std::size_t>(rest.rend() - last_separator));
    // A trailing separator leaves an empty last component, which is refused like "." and "..", so
    // nothing can be written as the folder itself or its parent.
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return std::string(last);
}

Result<void> extract_natives(const std::vector<fs::path>& classpath,
                             const PlatformTable& platform) {
    const fs::path natives = natives_dir();
    if (auto created = files::create_dirs(natives); !created) return created;
    for (const auto& jar : classpath) {
        const std::string jar_name = jar.filename().native();
        // Jar names that are empty or not valid UTF-8 are passed over before the substring test.
        if (jar_name.empty() || !is_valid_utf8(jar_name)) continue;
        if (jar_name.find(platform.natives_name) == std::string::npos) continue;
        extract_jar_natives(jar, natives);
    }
    return {};
}

std::vector<std::string> java_arguments(const InstallResult& install, const Session& session,
                                        const Config& config, const GameFolders& folders,
                                        std::string_view address, std::uint16_t port,
                                        const PlatformTable& platform) {
    // The initial heap is half the maximum, raised to at least 512 MiB: ram_mb 3072 gives
    // -Xms1536M, and 800 gives 400, raised to -Xms512M.
    std::vector<std::string> args{
        fmt::format("-Xmx{}M", config.ram_mb),
        fmt::format("-Xms{}M", std::max(config.ram_mb / 2, min_initial_heap_mb)),
        fmt::format("-Djava.library.path={}", path_text(folders.natives)),
        "-cp",
        joined_classpath(install.classpath, platform.classpath_separator),
        install.main_class,
    };
    // Each template argument has all five placeholders replaced, in this order; a template
    // placeholder not listed here stays as written.
    const std::array<std::pair<std::string_view, std::string>, 5> placeholders{{
        {"${auth_player_name}", session.name},
        {"${auth_uuid}", session.uuid},
        {"${auth_access_token}", session.access_token},
        {"${game_directory}", path_text(folders.game)},
        {"${assets_root}", path_text(folders.assets)},
    }};
    // Taken by value so each template is filled in its own copy, leaving install.game_args
    // untouched.
    for (std::string argument : install.game_args) {
        for (const auto& [placeholder, value] : placeholders)
            replace_all(argument, placeholder, value);
        args.push_back(std::move(argument));
    }
    // The last two arguments always name the server to join, e.g. "--quickPlayMultiplayer" then
    // "play.example:25565".
    args.emplace_back("--quickPlayMultiplayer");
    args.push_back(fmt::format("{}:{}", address, port));
    return args;
}

Result<process::Child> launch_game(const InstallResult& install, const Session& session,
                                   const Config& config, const std::string& java,
                                   std::string_view address, std::uint16_t port) {
    // The extraction runs against the current platform's table, the default of extract_natives.
    if (auto natives = extract_natives(install.classpath); !natives)
        return std::unexpected(std::move(natives.error()));
    const GameFolders folders{game_dir(), assets_dir(), natives_dir()};
    process::Spec game;
    game.program = java;
    game.args = java_arguments(install, session, config, folders, address, port);
    game.working_dir = folders.game;
    auto child = process::start(game);
    // Only a failed start is wrapped with its French message; the caller then owns the running
    // child.
    if (!child) return fail("échec du lancement de Java: {}", child.error().chain_text());
    return child;
}

}  // namespace vantora
