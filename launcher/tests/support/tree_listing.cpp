/*
 * Walks a folder recursively and records, under each entry's relative path, its kind, its
 * permission bits and its content or link target. Two listings can then be compared as plain maps.
 */
#include "support/tree_listing.hpp"

#include <fmt/format.h>

#include <system_error>

#include "support/read_back.hpp"

namespace vantora::testing {

namespace fs = std::filesystem;

std::map<std::string, std::string> tree_listing(const fs::path& folder) {
    std::map<std::string, std::string> listing;
    std::error_code error;
    // An error ends the walk instead of throwing. A missing folder sets the error at construction,
    // which gives an empty map.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        // symlink_status describes the link itself rather than its target, and the iterator does
        // not descend through linked folders by default.
        const fs::file_status status = it->symlink_status();
        // For example, a file with permissions 0644 is described as "file 0644: " followed by its
        // content.
        const auto mode = static_cast<unsigned>(status.permissions() & fs::perms::mask);
        std::string& described = listing[it->path().lexically_relative(folder).string()];
        switch (status.type()) {
            case fs::file_type::directory:
                described = fmt::format("folder {:04o}", mode);
                break;
            case fs::file_type::symlink:
                described = "link to " + fs::read_symlink(it->path()).string();
                break;
            default:
                described = fmt::format("file {:04o}: {}", mode, slurp(it->path()));
        }
    }
    return listing;
}

}  // namespace vantora::testing
