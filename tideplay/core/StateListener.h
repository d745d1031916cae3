#pragma once

namespace tideplay {

// Life-cycle events of the stack. Never called while a lock of the core or
// of the API is held, so a listener may call back into the API.
class StateListener {
public:
    virtual void onInitialized() = 0;
    virtual void onSuspended() = 0;
    virtual void onResumed() = 0;
    virtual void onDestroyed() {}
    // The discovery-callback service failed and was restarted: listeners
    // may have missed changes.
    virtual void discoveryFailure() {}
    virtual void onAccountChanged() {}
    virtual void onNetworkStateChanged() {}
    virtual void onAccessTokenExpired() {}

protected:
    ~StateListener() = default;
};

} // namespace tideplay
