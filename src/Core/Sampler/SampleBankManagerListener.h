#pragma once

namespace Verod::Core::Sampler
{
class SampleBankManager;

// Told when a bank has been loaded and when the active bank changes. Listeners are never owned
// or deleted through this interface, hence the protected destructor.
class SampleBankManagerListener
{
public:
    // Runs under the manager's lock on the loading thread: may call the manager back, but must
    // not register or unregister a listener.
    virtual void onSampleBankLoaded(const SampleBankManager& manager, int bankId) = 0;
    // Runs without the lock on the thread that changed the active bank.
    virtual void onActiveSampleBankChanged(const SampleBankManager& manager, int bankId) = 0;

protected:
    ~SampleBankManagerListener() = default;
};
} // namespace Verod::Core::Sampler
