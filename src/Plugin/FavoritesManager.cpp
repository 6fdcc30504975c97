#include "Plugin/FavoritesManager.h"

#include <set>

const juce::Identifier FavoritesManager::FavoriteId { "Your Favorites" };

FavoritesManager::FavoritesManager(Verod::Preferences& preferences, PresetManager& presetManager)
    : m_preferences(preferences), m_presetManager(presetManager)
{
    m_weakSelf = this;
    m_presetManager.addListener(this);

    {
        const juce::ScopedWriteLock lock(m_preferences.m_lock);
        m_preferences.m_tree.addListener(this);
        getOrCreateFavoritesTree();
    }

    // The library is there from the start: a name marked before any reload of the
    // preferences finds its presets.
    initFavorites();
}

FavoritesManager::~FavoritesManager()
{
    {
        // Under the preferences' lock, so a reload on the background thread is either done
        // or has not reached our listener yet.
        const juce::ScopedWriteLock lock(m_preferences.m_lock);
        m_preferences.m_tree.removeListener(this);
    }
    m_presetManager.removeListener(this);
}

juce::ValueTree FavoritesManager::getOrCreateFavoritesTree()
{
    return m_preferences.m_tree.getOrCreateChildWithName(FavoriteId, nullptr);
}

bool FavoritesManager::isFavorite(const PresetManager::Preset& preset)
{
    const juce::ScopedWriteLock lock(m_preferences.m_lock);
    return getOrCreateFavoritesTree().getChildWithName(preset.getPresetName()).isValid();
}

void FavoritesManager::setFavorite(const PresetManager::Preset& preset, bool favourite)
{
    const juce::ScopedWriteLock lock(m_preferences.m_lock);
    auto favorites = getOrCreateFavoritesTree();
    const auto marked = favorites.getChildWithName(preset.getPresetName());

    // The tree events that follow update the list and tell the listeners.
    if (favourite && ! marked.isValid())
        favorites.appendChild(juce::ValueTree(preset.getPresetName()), nullptr);
    else if (! favourite && marked.isValid())
        favorites.removeChild(marked, nullptr);
}

juce::Array<PresetManager::Preset> FavoritesManager::getFavorites() const
{
    const juce::ScopedReadLock lock(m_lock);
    return m_favorites;
}

void FavoritesManager::addListener(FavoritesListener* listener)
{
    if (listener != nullptr)
        m_listeners.add(listener);
}

void FavoritesManager::removeListener(FavoritesListener* listener)
{
    m_listeners.remove(listener);
}

void FavoritesManager::presetListChanged()
{
    // A preset saved or added since the last fetch may already be marked.
    initFavorites();
}

// GCC 12 takes the framework's listener-list iterator, which unlinks itself when the loop
// ends, for a dangling pointer.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
void FavoritesManager::notify(const juce::Identifier& presetName, bool favourite)
{
    m_listeners.call([&](FavoritesListener& listener) { listener.favoriteChanged(presetName, favourite); });
}
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
    #pragma GCC diagnostic pop
#endif

void FavoritesManager::initFavorites()
{
    std::set<juce::String> markedNames;
    {
        const juce::ScopedWriteLock lock(m_preferences.m_lock);
        for (const auto& child : getOrCreateFavoritesTree())
            markedNames.insert(child.getType().toString());
    }

    auto library = m_presetManager.getPresetsInCategory(PresetManager::AllCat);

    juce::Array<PresetManager::Preset> previous;
    {
        const juce::ScopedWriteLock lock(m_lock);
        m_library = library;
        previous.swapWith(m_favorites);
    }

    for (const auto& preset : previous)
        notify(preset.getPresetName(), false);

    for (const auto& preset : library)
    {
        if (markedNames.count(preset.getPresetName().toString()) == 0)
            continue;

        {
            const juce::ScopedWriteLock lock(m_lock);
            m_favorites.add(preset);
        }
        notify(preset.getPresetName(), true);
    }
}

void FavoritesManager::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child)
{
    // Only names marked under "Your Favorites"; creating that list itself marks nothing.
    if (parent.getType() != FavoriteId)
        return;

    const auto name = child.getType();
    {
        const juce::ScopedWriteLock lock(m_lock);
        for (const auto& preset : m_library)
            if (preset.getPresetName() == name)
                m_favorites.addIfNotAlreadyThere(preset);
    }
    notify(name, true);
}

void FavoritesManager::valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent.getType() != FavoriteId)
        return;

    const auto name = child.getType();
    {
        const juce::ScopedWriteLock lock(m_lock);
        m_favorites.removeIf([&name](const PresetManager::Preset& preset) { return preset.getPresetName() == name; });
    }
    notify(name, false);
}

void FavoritesManager::valueTreeRedirected(juce::ValueTree&)
{
    // May run on the background thread inside a reload: only post the rebuild.
    juce::MessageManager::callAsync(
        [weakSelf = m_weakSelf]
        {
            if (auto* self = weakSelf.get())
                self->initFavorites();
        });
}
