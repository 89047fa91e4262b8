/*
 * Scans the command line for the self-test switch, by exact match.
 */
#include "entry/entry_args.hpp"

#include <algorithm>

namespace vantora {

bool wants_selftest(std::span<const std::string> args) {
    return std::ranges::find(args, std::string_view("--selftest")) != args.end();
}

}  // namespace vantora
