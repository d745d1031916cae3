#pragma once

#include "app/shell/LocalServer.h"

#include <string>

namespace orbelle::app {

// What a server slot holds until its server is built: every call logs
// "<name> not built <call>", nothing runs, the port is 0.
class NotBuiltLocalServer final : public LocalServer {
public:
    explicit NotBuiltLocalServer(std::string name) : name_(std::move(name)) {}

    void load() override;
    void start() override;
    void stop() override;
    bool running() const override { return false; }
    std::uint16_t port() const override { return 0; }

private:
    std::string name_;
};

} // namespace orbelle::app
