// Stand-in: there is no cloud channel to manage; the stack works on the local network only.

#pragma once

namespace tidelink::service {

// The cloud channel's stand-by communication manager. This system offers no
// cloud channel: the stub never expires and its operations only log.
class TCommCommunicationManagerStub {
public:
    // Made on first use (which runs initialize) and never destroyed.
    static TCommCommunicationManagerStub& getInstance();

    bool isExpired() const { return false; }
    void initialize();
    void shutDown();

    // Stands in for the renewal and restart hooks a real manager would have.
    template <typename T>
    T noop(T value) const {
        return value;
    }

private:
    TCommCommunicationManagerStub();
};

} // namespace tidelink::service
