/*
 * Parses service answers as JSON and follows key paths in them to a string. json_body adds
 * decoding context to a parse error, and string_at walks object keys and array indexes step by
 * step. The pointer it returns points into the node, so it is valid only while that node lives.
 */
#include "auth/auth_replies.hpp"

namespace vantora::auth_replies {

Result<json::Node> json_body(const http::Response& response) {
    auto node = json::parse(response.body);
    if (!node)
        return std::unexpected(std::move(node.error()).context("error decoding response body"));
    return node;
}

const std::string* string_at(const json::Node& node, std::initializer_list<PathStep> path) {
    const json::Node* at = &node;
    for (const auto& step : path) {
        if (const auto* key = std::get_if<std::string_view>(&step)) {
            if (at->kind != json::Node::Kind::object) return nullptr;
            at = at->find(*key);
            if (!at) return nullptr;
        } else {
            const std::size_t index = std::get<std::size_t>(step);
            // An index past the end gives nullptr instead of reading out of range.
            if (at->kind != json::Node::Kind::array || index >= at->items.size()) return nullptr;
            at = &at->items[index];
        }
    }
    return at->kind == json::Node::Kind::string ? &at->text : nullptr;
}

}  // namespace vantora::auth_replies
