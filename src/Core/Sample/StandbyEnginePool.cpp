#include "Core/Sample/StandbyEnginePool.h"

#include "Core/Util/Futex.h"
#include "Engine/Interface/CVorarorarProV3DirectIf.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <system_error>
#include <tuple>
#include <utility>

namespace Verod::Core::Sample
{
namespace
{
// The pools that voices hold, by channel count, rate and floor; a pool goes with its last voice.
struct Registry
{
    std::mutex mutex;
    std::map<std::tuple<int, double, float>, std::weak_ptr<StandbyEnginePool>> pools;
    // Engines all pools own, so that together they keep no more than one pool may.
    std::atomic<int> engines { 0 };
};

Registry& registry()
{
    // Never destroyed: a pool goes with its last voice, which an object of static storage may own
    // (a test's shared processor), and one made before the registry is destroyed after it.
    static auto* pools = new Registry;
    return *pools;
}
} // namespace

StandbyEnginePool::~StandbyEnginePool()
{
    if (m_resetThread.joinable())
    {
        m_stopping.store(true);
        m_generation.fetch_add(1);
        Util::futexWake(m_generation);
        m_resetThread.join();
    }
    for (auto* slots : { &m_ready, &m_played })
        for (auto& slot : *slots)
            if (auto* engine = slot.exchange(nullptr))
                destroy(engine);
}

void StandbyEnginePool::destroy(CVorarorarProV3DirectIf* engine) noexcept
{
    CVorarorarProV3DirectIf::DestroyInstance(engine);
    registry().engines.fetch_sub(1);
}

int StandbyEnginePool::numEnginesInAllPools() noexcept { return registry().engines.load(); }

std::shared_ptr<StandbyEnginePool> StandbyEnginePool::join(int numChannels, double sampleRate, float floor)
{
    std::shared_ptr<StandbyEnginePool> pool;
    {
        auto& pools = registry();
        std::lock_guard<std::mutex> lock(pools.mutex);
        auto& entry = pools.pools[{ numChannels, sampleRate, floor }];
        pool = entry.lock();
        if (pool == nullptr)
        {
            pool.reset(new StandbyEnginePool());
            try
            {
                pool->m_resetThread = std::thread([raw = pool.get()] { raw->resetLoop(); });
            }
            catch (const std::system_error&)
            {
                return nullptr;
            }
            entry = pool;
        }
    }

    std::lock_guard<std::mutex> lock(pool->m_membership);
    pool->m_users.fetch_add(1);
    auto& engines = registry().engines;
    if (pool->m_numEngines.load() >= pool->target())
        return pool;
    if (engines.fetch_add(1) < k_maxEngines)
    {
        CVorarorarProV3DirectIf* engine = nullptr;
        // Without the engine the pool is one short, and more starts reset in place.
        if (CVorarorarProV3DirectIf::CreateInstance(engine, numChannels, static_cast<float>(sampleRate), 0, floor)
                == 0
            && engine != nullptr)
        {
            pool->m_numEngines.fetch_add(1);
            place(pool->m_ready, engine);
            return pool;
        }
    }
    // Not made: the count taken for it goes back.
    engines.fetch_sub(1);
    return pool;
}

void StandbyEnginePool::leave()
{
    std::lock_guard<std::mutex> lock(m_membership);
    m_users.fetch_sub(1);
    // An engine a voice holds, or one being reset, is not the pool's to destroy here: the pool's
    // thread destroys such a surplus once it comes back.
    while (m_numEngines.load() > target())
    {
        auto* engine = take();
        if (engine == nullptr)
            break;
        if (!claimSurplus())
        {
            place(m_ready, engine);
            break;
        }
        destroy(engine);
    }
}

bool StandbyEnginePool::claimSurplus() noexcept
{
    int engines = m_numEngines.load();
    while (engines > target())
        if (m_numEngines.compare_exchange_weak(engines, engines - 1))
            return true;
    return false;
}

int StandbyEnginePool::target() const noexcept
{
    return std::min(m_users.load(), k_maxEngines);
}

CVorarorarProV3DirectIf* StandbyEnginePool::take() noexcept
{
    for (auto& slot : m_ready)
    {
        if (slot.load(std::memory_order_relaxed) == nullptr)
            continue;
        if (auto* engine = slot.exchange(nullptr, std::memory_order_acq_rel))
            return engine;
    }
    return nullptr;
}

void StandbyEnginePool::giveBack(CVorarorarProV3DirectIf* engine) noexcept
{
    place(m_played, engine);
    wake();
}

void StandbyEnginePool::place(std::array<std::atomic<CVorarorarProV3DirectIf*>, k_maxEngines>& slots,
                              CVorarorarProV3DirectIf* engine) noexcept
{
    // The callers hand over an engine only in exchange for one they took, or one the pool owns,
    // so a free slot exists; another caller may fill the one seen free first.
    while (true)
    {
        for (auto& slot : slots)
        {
            CVorarorarProV3DirectIf* empty = nullptr;
            if (slot.compare_exchange_strong(empty, engine, std::memory_order_acq_rel))
                return;
        }
    }
}

void StandbyEnginePool::wake() noexcept
{
    // Sequentially consistent with the thread's own flag and generation: either it sees the new
    // generation before it sleeps, or it is seen asleep here.
    m_generation.fetch_add(1);
    if (m_sleeping.load())
        Util::futexWake(m_generation, 1);
}

void StandbyEnginePool::resetLoop()
{
    while (!m_stopping.load())
    {
        const auto seen = m_generation.load();
        bool resetAny = false;
        for (auto& slot : m_played)
        {
            auto* engine = slot.exchange(nullptr, std::memory_order_acq_rel);
            if (engine == nullptr)
                continue;
            resetAny = true;
            if (claimSurplus())
            {
                // A voice left while this engine was out: its memory goes now.
                destroy(engine);
                continue;
            }
            engine->Reset();
            place(m_ready, engine);
        }
        if (resetAny)
            continue;
        m_sleeping.store(true);
        // The futex refuses to sleep once the generation has moved past what the scan saw.
        Util::futexWait(m_generation, seen);
        m_sleeping.store(false);
    }
}
} // namespace Verod::Core::Sample
