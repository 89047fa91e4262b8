/*
 * Receives a build whole into one string through the client's streaming call. The start callback
 * learns the announced length and reserves room for it. The chunk callback appends each piece and
 * reports progress. Either callback throws BuildRefused once the size limit would be passed, and
 * the try block turns that into an error result.
 */
#include "apps/app_download.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <string_view>

#include "core/progress.hpp"

namespace vantora {

namespace {

// Thrown from the stream's callbacks to stop the transfer; caught below, never further.
struct BuildRefused {
    Error error;
};

Error too_big(const std::string& url) {
    return Error(
        fmt::format("build trop volumineux (plus de {} octets) : {}", max_build_bytes, url));
}

}  // namespace

Result<std::string> download_build(Shell& shell, const http::Client& client, const std::string& url,
                                   const std::string& label) {
    emit_app_progress(shell, 0, 0, label);
    std::string buffer;
    std::uint64_t announced = 0;
    std::uint64_t received = 0;
    // An absent length counts as 0, so progress totals stay 0 and the reserve asks for 1 byte; an
    // announced 3 GiB is refused before any piece arrives.
    const http::OnStart on_start = [&](std::optional<std::uint64_t> length) {
        announced = length.value_or(0);
        if (announced > max_build_bytes) throw BuildRefused{too_big(url)};
        buffer.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(announced, 1)));
    };
    const http::OnChunk on_chunk = [&](std::string_view piece) {
        // Checked against the running total, so a server that announces nothing or too little
        // still cannot pass the limit.
        if (received + piece.size() > max_build_bytes) throw BuildRefused{too_big(url)};
        buffer.append(piece);
        received += piece.size();
        emit_app_progress(shell, received, announced, label);
    };
    try {
        auto response = client.stream(http::Request::get(url), on_start, on_chunk);
        if (!response) return std::unexpected(std::move(response.error()));
    } catch (BuildRefused& refused) {
        return std::unexpected(std::move(refused.error));
    } catch (const std::bad_alloc&) {
        return fail("mémoire insuffisante pour le build ({} octets reçus) : {}", received, url);
    }
    emit_app_progress(shell, announced, announced, "Installation…");
    return buffer;
}

}  // namespace vantora
