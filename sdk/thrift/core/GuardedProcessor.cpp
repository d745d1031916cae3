/*
 * Wraps processors and processor factories so that a handler's non-standard exception ends only
 * its own connection. process forwards to the inner processor, rethrows standard exceptions and
 * forced unwinding, and returns false for anything else. guardProcessor wraps a processor once,
 * and the factory passes each per-connection processor through it.
 */
#include "sdk/thrift/core/GuardedProcessor.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"

#include <cxxabi.h>
#include <exception>
#include <utility>

using tidelink::base::InternalException;

namespace {
constexpr char kLogTag[] = "guarded-processor";
}

namespace tidelink::service {

GuardedProcessor::GuardedProcessor(std::shared_ptr<apache::thrift::TProcessor> inner) : inner_(std::move(inner)) {
    if (!inner_) {
        // A null inner processor is refused at construction, so process never has to check it.
        throw InternalException("GuardedProcessor needs a processor");
    }
}

bool GuardedProcessor::process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
                               std::shared_ptr<apache::thrift::protocol::TProtocol> out, void* connectionContext) {
    try {
        return inner_->process(std::move(in), std::move(out), connectionContext);
    } catch (const std::exception&) {
        throw;
    } catch (abi::__forced_unwind&) {
        // Thread cancellation unwinds through here and must go on.
        throw;
    } catch (...) {
        // Returning false tells the server to stop serving this connection; the exception itself
        // is dropped after the warning.
        TPLOGW("a handler failed with a non-standard exception; closing its connection");
        return false;
    }
}

GuardedProcessorFactory::GuardedProcessorFactory(std::shared_ptr<apache::thrift::TProcessorFactory> inner)
    : inner_(std::move(inner)) {
    if (!inner_) {
        throw InternalException("GuardedProcessorFactory needs a processor factory");
    }
}

std::shared_ptr<apache::thrift::TProcessor> GuardedProcessorFactory::getProcessor(
    const apache::thrift::TConnectionInfo& info) {
    return guardProcessor(inner_->getProcessor(info));
}

std::shared_ptr<apache::thrift::TProcessor> guardProcessor(std::shared_ptr<apache::thrift::TProcessor> inner) {
    // A processor that is already guarded comes back as it is, so repeated calls never nest
    // wrappers.
    if (auto guarded = std::dynamic_pointer_cast<GuardedProcessor>(inner)) {
        return guarded;
    }
    return std::make_shared<GuardedProcessor>(std::move(inner));
}

} // namespace tidelink::service
