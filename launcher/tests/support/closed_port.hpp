// A loopback port with nothing listening on it, for requests that must fail to connect.
#pragma once

namespace vantora::testing {

// A port the system just handed out and took back: nothing listens there.
[[nodiscard]] int closed_port();

}  // namespace vantora::testing
