/*
 * Adapts the window framework's command invocations to the engine's CommandCall interface, so the
 * engine's command_handler answers the page's calls. make_command_handler returns a closure that
 * wraps each incoming invocation in a BridgedCall. A BridgedCall forwards the name, the arguments,
 * resolve and reject to the invocation it shares ownership of.
 */
#include "window_shell/command_bridge.hpp"

namespace vantora {

namespace {

class BridgedCall final : public CommandCall {
public:
    explicit BridgedCall(std::shared_ptr<vitrail::Invocation> invocation)
        : invocation_(std::move(invocation)) {}
    const std::string& name() const override { return invocation_->command(); }
    const std::string& args_json() const override { return invocation_->args_json(); }
    void resolve(std::string json) override { invocation_->resolve(std::move(json)); }
    void reject(std::string json) override { invocation_->reject(std::move(json)); }

private:
    std::shared_ptr<vitrail::Invocation> invocation_;
};

}  // namespace

vitrail::CommandHandler make_command_handler(AppContext& context, const CommandBodies& bodies) {
    return [&context, &bodies](std::shared_ptr<vitrail::Invocation> invocation) {
        return command_handler(std::make_shared<BridgedCall>(std::move(invocation)), context,
                               bodies);
    };
}

}  // namespace vantora
