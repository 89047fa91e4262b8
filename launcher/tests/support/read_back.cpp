/*
 * Copies the file's bytes in binary mode; if it cannot be opened nothing is copied and the string
 * is empty.
 */
#include "support/read_back.hpp"

#include <fstream>
#include <sstream>

namespace vantora::testing {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace vantora::testing
