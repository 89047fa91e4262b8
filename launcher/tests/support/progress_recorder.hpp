// Records the progress reports that the code under test makes, comparable and printable in
// expectations.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/progress.hpp"

namespace vantora::testing {

struct ProgressCall {
    std::uint64_t done;
    std::uint64_t total;
    std::string label;
    bool operator==(const ProgressCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ProgressCall& call) {
    return out << "(" << call.done << ", " << call.total << ", " << call.label << ")";
}

struct ProgressRecorder {
    std::vector<ProgressCall> calls;

    // A progress callback that appends to `calls`; the recorder must outlive it.
    ProgressFn fn() {
        return [this](std::uint64_t done, std::uint64_t total, const std::string& label) {
            calls.push_back({done, total, label});
        };
    }
};

}  // namespace vantora::testing
