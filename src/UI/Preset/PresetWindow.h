/*
 * Declares a preset browser as one component that owns two list boxes and the models behind them.
 * Both managers are held by reference and must outlive the window. PresetModel holds the presets
 * of one category and CategoryModel the category names; the latter also refers to the preset list,
 * through which a new selection reaches the other model. Changes of preset, library or favourite
 * come in through listener callbacks, for which the objects register in their constructors and
 * unregister in their destructors.
 */
#pragma once

#include "Plugin/FavoritesManager.h"
#include "Plugin/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Verod::UI::Preset
{
// The heart of a preset row.
class FavoriteWindowButton : public juce::ToggleButton, public FavoritesManager::FavoritesListener
{
public:
    FavoriteWindowButton(const PresetManager::Preset& preset, FavoritesManager& favorites);
    ~FavoriteWindowButton() override;

    void setPreset(const PresetManager::Preset& preset);
    // Stores the flag only; the row repaints itself afterwards, and the heart with it.
    void setRowSelected(bool selected) { m_rowSelected = selected; }
    void favoriteChanged(const juce::Identifier& presetName, bool isFavourite) override;
    void paint(juce::Graphics&) override;

private:
    FavoritesManager& m_favoritesManager;
    // A copy, replaced when the row is reused for another preset.
    PresetManager::Preset m_preset;
    std::unique_ptr<juce::Drawable> m_outlineIcon;
    std::unique_ptr<juce::Drawable> m_filledIcon;
    juce::Point<int> m_iconSize { 16, 16 };
    bool m_rowSelected = false;
};

// The preset browser: categories on the left, the chosen category's presets on the right. It
// follows the preset manager, selecting the current preset wherever it came from.
class PresetWindow : public juce::Component, public PresetManager::PresetManagerListener
{
public:
    // Supplies the right-hand rows as components, so paintListBoxItem stays empty. Its listener
    // callbacks do nothing either: PresetWindow reloads the model itself, just before it updates
    // the list box.
    class PresetModel : public juce::ListBoxModel, public PresetManager::PresetManagerListener
    {
    public:
        // One reusable row: setPreset and setSelected bring it up to date each time the list box
        // refreshes it.
        class PresetListComp : public juce::Component
        {
        public:
            PresetListComp(PresetManager& presets, const PresetManager::Preset& preset, FavoritesManager& favorites);
            ~PresetListComp() override;

            void setPreset(const PresetManager::Preset& preset);
            void setSelected(bool selected);
            const PresetManager::Preset& getPreset() const { return m_preset; }
            FavoriteWindowButton& getFavoriteButton() { return m_favoriteButton; }

            void paint(juce::Graphics&) override;
            void resized() override;
            void mouseDown(const juce::MouseEvent&) override;

        private:
            bool m_selected = false;
            juce::Font m_font;
            PresetManager::Preset m_preset;
            PresetManager& m_presetManager;
            FavoriteWindowButton m_favoriteButton;

            // The row is highlighted while the pointer is over it or its heart, but is told only
            // of its own enter and exit: the heart's repaint the whole row.
            struct HeartHover : juce::MouseListener
            {
                explicit HeartHover(juce::Component& row) : m_row(row) {}
                void mouseEnter(const juce::MouseEvent&) override { m_row.repaint(); }
                void mouseExit(const juce::MouseEvent&) override { m_row.repaint(); }
                juce::Component& m_row;
            };
            HeartHover m_heartHover { *this };
        };

        PresetModel(PresetManager& presets, FavoritesManager& favorites);
        ~PresetModel() override;

        void setCategory(juce::Identifier category);
        // Reads the shown category's presets again, after the library changed.
        void reloadCategory() { setCategory(m_category); }
        const juce::Array<PresetManager::Preset>& getPresets() const { return m_presets; }

        int getNumRows() override { return m_presets.size(); }
        void paintListBoxItem(int, juce::Graphics&, int, int, bool) override {}
        juce::Component* refreshComponentForRow(int row, bool isRowSelected, juce::Component* existing) override;
        void presetChanged(const PresetManager::Preset&) override {}
        void presetListChanged() override {}

    private:
        juce::Identifier m_category;
        FavoritesManager& m_favoritesManager;
        PresetManager& m_presetManager;
        // The rows as last read by setCategory, not a live view; the indices of the right-hand
        // list refer to this array.
        juce::Array<PresetManager::Preset> m_presets;
    };

    // Supplies the left-hand rows and drives the right-hand list, whose PresetModel it finds
    // through that list's getModel.
    class CategoryModel : public juce::ListBoxModel, public PresetManager::PresetManagerListener
    {
    public:
        // Gives std::stable_sort the strict order it needs: two equal names compare false both
        // ways.
        struct CustomComparator
        {
            static int priority(const juce::String& name);
            bool operator()(const juce::String& a, const juce::String& b) const;
        };

        CategoryModel(PresetManager& presets, juce::ListBox& presetList);
        ~CategoryModel() override;

        // Builds a newly sorted list at each call, while getRows gives the stored one that is
        // painted.
        juce::StringArray getCategories() const;
        const juce::StringArray& getRows() const { return m_categories; }
        // -1 stands for no row. The caller repaints the list, as the model does not.
        void setHoverRow(int row) { m_hoverRow = row; }

        int getNumRows() override { return m_presetManager.getNumCategories() + 2; }
        void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
        juce::String getNameForRow(int row) override { return m_categories[row]; }
        void selectedRowsChanged(int lastRowSelected) override;
        // Refreshes the names alone; the list box learns of a new row count from
        // PresetWindow::presetListChanged.
        void presetListChanged() override { m_categories = getCategories(); }
        void presetChanged(const PresetManager::Preset&) override {}

    private:
        juce::Font m_font;
        juce::ListBox& m_presetList;
        PresetManager& m_presetManager;
        juce::StringArray m_categories;
        int m_hoverRow = -1;
        std::unique_ptr<juce::Drawable> m_arrow;
    };

    PresetWindow(PresetManager& presets, FavoritesManager& favorites);
    ~PresetWindow() override;

    juce::ListBox& getCategoryList() { return m_categoryList; }
    juce::ListBox& getPresetList() { return m_presetList; }
    CategoryModel& getCategoryModel() { return m_categoryModel; }
    PresetModel& getPresetModel() { return m_presetModel; }

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;

    void presetChanged(const PresetManager::Preset& preset) override;
    void presetListChanged() override;

private:
    PresetManager& m_presetManager;
    FavoritesManager& m_favoritesManager;
    // The order of these four members matters: each list box takes the address of its model, and
    // the category model takes the preset list, so each must come after what it refers to.
    // Destruction runs backwards, so a list box is gone before the model it points to.
    PresetModel m_presetModel;
    juce::ListBox m_presetList { "Plugin Box", &m_presetModel };
    CategoryModel m_categoryModel { m_presetManager, m_presetList };
    juce::ListBox m_categoryList { "Category Box", &m_categoryModel };
    // The category row pressed last, kept so that a press on the spacer can return to it; -1 until
    // the first such press.
    int m_lastCategoryRow = -1;
    juce::Image m_shadowImage;
};
} // namespace Verod::UI::Preset
