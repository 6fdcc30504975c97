#pragma once

#include "Plugin/Preferences.h"
#include "Plugin/PresetManager.h"

// Favourite presets, stored by name under "Your Favorites" in the preferences tree, so a mark
// survives restarts, is shared by every instance using that preferences file, and marks every
// preset of that name in any category.
//
// The favourites list holds every library preset whose name is marked: it is rebuilt when the
// manager is made, whenever the preset list changes and after every reload of the preferences.
//
// Threads: the favourites list and the library copy change on the message thread only. Lock
// order: the preferences' lock before m_lock; m_lock is taken inside the preferences' lock only
// from tree events. A reload of the preferences (background thread) only posts a rebuild.
class FavoritesManager : public juce::ValueTree::Listener, public PresetManager::PresetManagerListener
{
public:
    class FavoritesListener
    {
    public:
        virtual void favoriteChanged(const juce::Identifier& /*presetName*/, bool /*isFavourite*/) {}

    protected:
        ~FavoritesListener() = default;
    };

    static const juce::Identifier FavoriteId;

    FavoritesManager(Verod::Preferences& preferences, PresetManager& presetManager);
    ~FavoritesManager() override;

    bool isFavorite(const PresetManager::Preset& preset);
    void setFavorite(const PresetManager::Preset& preset, bool favourite);
    juce::Array<PresetManager::Preset> getFavorites() const;

    void addListener(FavoritesListener* listener);
    void removeListener(FavoritesListener* listener);

    void presetListChanged() override;
    void presetChanged(const PresetManager::Preset&) override {}

    // Rebuilds the favourites list from the library and the marked names; message thread.
    void initFavorites();

private:
    mutable juce::ReadWriteLock m_lock;
    juce::Array<PresetManager::Preset> m_library;
    juce::Array<PresetManager::Preset> m_favorites;
    juce::ListenerList<FavoritesListener> m_listeners;
    Verod::Preferences& m_preferences;
    PresetManager& m_presetManager;
    juce::WeakReference<FavoritesManager> m_weakSelf;

    // Callers hold the preferences' write lock.
    juce::ValueTree getOrCreateFavoritesTree();
    void notify(const juce::Identifier& presetName, bool favourite);

    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;

    JUCE_DECLARE_WEAK_REFERENCEABLE(FavoritesManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FavoritesManager)
};
