#pragma once

#include <thrift/TProcessor.h>

#include <memory>

namespace tidelink::service {

// Wraps the processor that every server of the stack runs. A handler that
// throws something outside the standard exception family would leave the
// library's connection loop uncaught and take the whole server (or the
// process) with it; here it ends only the connection it arrived on.
// Standard exceptions pass unchanged: the server already ends the
// connection for those.
class GuardedProcessor final : public apache::thrift::TProcessor {
public:
    explicit GuardedProcessor(std::shared_ptr<apache::thrift::TProcessor> inner);

    bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
                 std::shared_ptr<apache::thrift::protocol::TProtocol> out, void* connectionContext) override;

    const std::shared_ptr<apache::thrift::TProcessor>& inner() const noexcept { return inner_; }

private:
    std::shared_ptr<apache::thrift::TProcessor> inner_;
};

// For servers that make a processor per connection.
class GuardedProcessorFactory final : public apache::thrift::TProcessorFactory {
public:
    explicit GuardedProcessorFactory(std::shared_ptr<apache::thrift::TProcessorFactory> inner);

    std::shared_ptr<apache::thrift::TProcessor> getProcessor(const apache::thrift::TConnectionInfo& info) override;

private:
    std::shared_ptr<apache::thrift::TProcessorFactory> inner_;
};

// The one way servers of the stack take their processor.
std::shared_ptr<apache::thrift::TProcessor> guardProcessor(std::shared_ptr<apache::thrift::TProcessor> inner);

} // namespace tidelink::service
