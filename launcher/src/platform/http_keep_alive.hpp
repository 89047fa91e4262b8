// What an answer's header block says of the connection that carries it: whether that connection
// may carry another request once the answer's body has been read. A redirect's body is read only
// to keep its connection, so a redirect whose connection ends anyway is followed at its headers.
#pragma once

#include <string_view>

namespace vantora::http::detail {

class KeepAlive {
  public:
    // Begins a new answer's header block with its status line ("HTTP/1.0 302 Found") and status.
    void start(std::string_view status_line, long status);
    // Takes one header line of that block ("Connection: close").
    void take(std::string_view header_line);
    // True once the block is whole when the body ends where the answer says (a length, chunks,
    // or none for its status) and neither the version nor a Connection header closes it after.
    [[nodiscard]] bool connection_outlives_body() const;

  private:
    bool kept_ = true;  // by the version and the Connection headers, the last one deciding
    bool http10_ = false;
    bool bodyless_ = false;  // 204 and 304 never have a body
    bool has_length_ = false;
    bool chunked_ = false;
};

}  // namespace vantora::http::detail
