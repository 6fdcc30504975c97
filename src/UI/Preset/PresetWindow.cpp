/*
 * Runs a two-column preset browser in which the category list on the left decides what the preset
 * list on the right shows. Selecting a category runs CategoryModel::selectedRowsChanged, which
 * refills PresetModel and updates the right-hand list. Pressing a preset row asks the preset
 * manager to load it, and the window's presetChanged moves both selections to the preset it is
 * told of. The models do not tell their list box of new rows, so updateContent has to come after a
 * model changes and before a row is selected. Hearts work apart from this, through the favourites
 * manager and its listener.
 */
#include "UI/Preset/PresetWindow.h"

#include "UI/Style/Stylesheet.h"
#include "UI/Style/VerodLookAndFeel.h"

#include <VerodImageData.h>

#include <algorithm>

namespace Verod::UI::Preset
{
namespace
{
// Gives null when the data cannot be read as an image, which is why the painting code tests its
// icons first.
std::unique_ptr<juce::Drawable> makeIcon(const char* data, int size)
{
    return juce::Drawable::createFromImageData(data, static_cast<size_t>(size));
}

void drawIcon(juce::Graphics& g, const juce::Drawable& icon, juce::Rectangle<float> box, juce::Colour colour,
              juce::RectanglePlacement placement)
{
    auto copy = icon.createCopy();
    copy->replaceColour(juce::Colours::white, colour);
    copy->drawWithin(g, box, placement, 1.0f);
}

juce::Identifier asIdentifier(const juce::String& name)
{
    // An empty identifier is not allowed; the placeholder name stands for "no category".
    return name.isEmpty() ? PresetManager::Invalid : juce::Identifier(name);
}
} // namespace

//==============================================================================
FavoriteWindowButton::FavoriteWindowButton(const PresetManager::Preset& preset, FavoritesManager& favorites)
    : m_favoritesManager(favorites),
      m_preset(preset),
      m_outlineIcon(makeIcon(Assets::Images::fav_outline_icon_svg, Assets::Images::fav_outline_icon_svgSize)),
      m_filledIcon(makeIcon(Assets::Images::fav_filled_icon_svg, Assets::Images::fav_filled_icon_svgSize))
{
    // The button has already flipped when onClick runs, so getToggleState is the new state.
    // m_preset is read at click time, which keeps the heart right after setPreset has given it
    // another preset.
    onClick = [this] { m_favoritesManager.setFavorite(m_preset, getToggleState()); };
    // Without a notification the state is only shown; sending one would run onClick and write the
    // favourite back to the manager.
    setToggleState(m_favoritesManager.isFavorite(m_preset), juce::dontSendNotification);
    m_favoritesManager.addListener(this);
}

FavoriteWindowButton::~FavoriteWindowButton()
{
    m_favoritesManager.removeListener(this);
}

void FavoriteWindowButton::setPreset(const PresetManager::Preset& preset)
{
    m_preset = preset;
    setToggleState(m_favoritesManager.isFavorite(m_preset), juce::dontSendNotification);
}

// Changes are matched by preset name alone; the category plays no part.
void FavoriteWindowButton::favoriteChanged(const juce::Identifier& presetName, bool isFavourite)
{
    if (presetName == m_preset.getPresetName())
        setToggleState(isFavourite, juce::dontSendNotification);
}

void FavoriteWindowButton::paint(juce::Graphics& g)
{
    if (m_outlineIcon == nullptr || m_filledIcon == nullptr)
        return;
    const auto* row = getParentComponent();
    const bool rowHovered = row != nullptr && row->isMouseOver(true);
    const bool lit = m_rowSelected || isMouseOver() || rowHovered;
    const auto colour = juce::Colour::fromString(lit ? "#FFF5F5F5" : "#FF5A6D7C").withAlpha(getToggleState() ? 1.0f : 0.5f);
    // Hovering the heart itself previews the filled shape, while hovering the rest of the row only
    // changes the colour.
    const auto& icon = (m_favoritesManager.isFavorite(m_preset) || isMouseOver()) ? *m_filledIcon : *m_outlineIcon;
    const auto box = juce::Rectangle<int>(juce::jmin(m_iconSize.x, getWidth()), juce::jmin(m_iconSize.y, getHeight()))
                         .withCentre(getLocalBounds().getCentre());
    drawIcon(g, icon, box.toFloat(), colour, juce::RectanglePlacement::centred);
}

//==============================================================================
PresetWindow::PresetModel::PresetListComp::PresetListComp(PresetManager& presets, const PresetManager::Preset& preset,
                                                          FavoritesManager& favorites)
    : m_font(Verod::UI::Stylesheet::getInterRegular().withHeight(12.0f).withExtraKerningFactor(0.02f)),
      m_preset(preset),
      m_presetManager(presets),
      m_favoriteButton(preset, favorites)
{
    addAndMakeVisible(m_favoriteButton);
    setRepaintsOnMouseActivity(true);
    m_favoriteButton.addMouseListener(&m_heartHover, false);
}

PresetWindow::PresetModel::PresetListComp::~PresetListComp()
{
    // Unhook while both still exist: m_heartHover is declared after the button and so is destroyed
    // before it.
    m_favoriteButton.removeMouseListener(&m_heartHover);
}

void PresetWindow::PresetModel::PresetListComp::setPreset(const PresetManager::Preset& preset)
{
    m_preset = preset;
    m_favoriteButton.setPreset(preset);
}

void PresetWindow::PresetModel::PresetListComp::setSelected(bool selected)
{
    m_selected = selected;
    m_favoriteButton.setRowSelected(selected);
    repaint();
}

void PresetWindow::PresetModel::PresetListComp::resized()
{
    // Centres the 12-point heart: in a row 24 high, 12 - 8 + 2 puts its top at 6 and its bottom at
    // 18.
    m_favoriteButton.setBounds(22, juce::roundToInt(static_cast<float>(getHeight()) / 2.0f - 8.0f) + 2, 12, 12);
}

void PresetWindow::PresetModel::PresetListComp::paint(juce::Graphics& g)
{
    using namespace Verod::UI::Stylesheet;
    const auto background = juce::Rectangle<int>(8, 1, juce::jmax(getWidth() - 16, 0), juce::jmax(getHeight() - 2, 0)).toFloat();
    juce::Colour text = PRESET_PST_UNSEL_TXT;
    if (m_selected)
    {
        g.setColour(PRESET_PST_SEL_BG);
        g.fillRoundedRectangle(background, 3.0f);
        text = PRESET_PST_SEL_TXT;
    }
    else if (isMouseOverOrDragging(true))
    {
        g.setColour(PRESET_PST_HOVER_BG);
        g.fillRoundedRectangle(background, 3.0f);
        text = PRESET_PST_HOVER_TXT;
    }
    // The heart ends at 34, so the text starts at 50; in a row 300 wide it gets 242 points and
    // ends at 292, the right edge of the background.
    const int textLeft = 8 + m_favoriteButton.getRight() + 8;
    g.setColour(text);
    g.setFont(m_font);
    g.drawFittedText(m_preset.getPresetName().toString(), textLeft, 1, juce::jmax(getWidth() - 8 - textLeft, 0),
                     getHeight() - 2, juce::Justification::centredLeft, 1);
}

// Loads on press and leaves the selection alone; the highlight follows when
// PresetWindow::presetChanged selects the row. A press on the heart goes to the button and not
// here.
void PresetWindow::PresetModel::PresetListComp::mouseDown(const juce::MouseEvent&)
{
    m_presetManager.loadPreset(m_preset);
}

PresetWindow::PresetModel::PresetModel(PresetManager& presets, FavoritesManager& favorites)
    : m_category(presets.getCurrentPreset().getPresetCategory()), m_favoritesManager(favorites), m_presetManager(presets)
{
    m_presetManager.addListener(this);
    setCategory(m_category);
}

PresetWindow::PresetModel::~PresetModel()
{
    m_presetManager.removeListener(this);
}

// Replaces the rows with a copy taken from the favourites manager or, for other names, the preset
// manager. The list box is not told, so the caller must follow with updateContent.
void PresetWindow::PresetModel::setCategory(juce::Identifier category)
{
    m_category = category;
    if (category == FavoritesManager::FavoriteId)
        m_presets = m_favoritesManager.getFavorites();
    else
        m_presets = m_presetManager.getPresetsInCategory(category);
}

// The list box hands over ownership of the existing component and takes that of the one returned,
// so whatever is not returned is deleted here. A row past the end has no preset and gets no
// component.
juce::Component* PresetWindow::PresetModel::refreshComponentForRow(int row, bool isRowSelected, juce::Component* existing)
{
    if (row < 0 || row >= m_presets.size())
    {
        delete existing;
        return nullptr;
    }
    auto* comp = dynamic_cast<PresetListComp*>(existing);
    if (comp != nullptr)
        comp->setPreset(m_presets.getReference(row));
    else
    {
        delete existing;
        comp = new PresetListComp(m_presetManager, m_presets.getReference(row), m_favoritesManager);
    }
    comp->setSelected(isRowSelected);
    return comp;
}

//==============================================================================
int PresetWindow::CategoryModel::CustomComparator::priority(const juce::String& name)
{
    // Ordinary names share 3; the special ones rank higher and so sink to the bottom in the order
    // spacer, user, favourites.
    if (name == FavoritesManager::FavoriteId.toString())
        return 6;
    if (name == PresetManager::UserCat.toString())
        return 5;
    if (name == PresetManager::Space.toString())
        return 4;
    return 3;
}

bool PresetWindow::CategoryModel::CustomComparator::operator()(const juce::String& a, const juce::String& b) const
{
    const auto pa = priority(a);
    const auto pb = priority(b);
    // Alphabetical order counts only between two ordinary names. Pads, the user category, Bass,
    // the spacer and the favourites come out as Bass, Pads, spacer, user, favourites. The
    // comparison is case-sensitive, so capitals go before small letters.
    if (pa > 3 || pb > 3)
        return pa < pb;
    return a.compare(b) < 0;
}

PresetWindow::CategoryModel::CategoryModel(PresetManager& presets, juce::ListBox& presetList)
    : m_font(Verod::UI::Stylesheet::getInterMedium().withHeight(12.0f).withExtraKerningFactor(0.02f)),
      m_presetList(presetList),
      m_presetManager(presets)
{
    m_presetManager.addListener(this);
    m_arrow = makeIcon(Assets::Images::next_arrow_svg, Assets::Images::next_arrow_svgSize);
    m_categories = getCategories();
}

PresetWindow::CategoryModel::~CategoryModel()
{
    m_presetManager.removeListener(this);
}

juce::StringArray PresetWindow::CategoryModel::getCategories() const
{
    auto names = m_presetManager.getCategories();
    // The favourites come from the other manager, so their name is added here unless the preset
    // manager already lists it.
    if (! names.contains(FavoritesManager::FavoriteId.toString()))
        names.add(FavoritesManager::FavoriteId.toString());
    if (names.size() >= 2)
        std::stable_sort(names.begin(), names.end(), CustomComparator());
    return names;
}

void PresetWindow::CategoryModel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    using namespace Verod::UI::Stylesheet;
    // The spacer row stays blank, and so does a row without a name: the row count comes from the
    // manager, not from m_categories.
    if (row < 0 || row >= m_categories.size() || m_categories[row] == PresetManager::Space.toString())
        return;
    const auto& name = m_categories[row];
    // In a row 176 by 27 the background covers 8 to 168 across, the text 20 to 156 and the arrow
    // 156 to 162. There h2 is 25, which puts the arrow's top at 8.5 and the icon's at 6.5.
    const int a = juce::jmax(width - 16, 0);
    const int h2 = juce::jmax(height - 2, 0);
    const int t = juce::jmax(a - 24, 0);
    auto textArea = juce::Rectangle<float>(20.0f, 1.0f, static_cast<float>(t), static_cast<float>(h2));
    const auto arrowBox = juce::Rectangle<float>(static_cast<float>(20 + t), static_cast<float>(h2) / 2.0f - 4.0f, 6.0f, 8.0f);
    const auto iconBox = juce::Rectangle<float>(20.0f, static_cast<float>(h2) / 2.0f - 6.0f, 10.0f, 12.0f);

    const bool hovered = ! rowIsSelected && row == m_hoverRow;
    juce::Colour text = PRESET_CAT_UNSEL_TXT;
    float iconAlpha = 0.5f;
    if (rowIsSelected || hovered)
    {
        g.setColour(rowIsSelected ? PRESET_CAT_SEL_BG : PRESET_CAT_HOVER_BG);
        g.fillRoundedRectangle(juce::Rectangle<int>(8, 1, a, h2).toFloat(), 3.0f);
        text = rowIsSelected ? PRESET_CAT_SEL_TXT : PRESET_CAT_HOVER_TXT;
        iconAlpha = 1.0f;
    }

    std::unique_ptr<juce::Drawable> icon;
    if (name == PresetManager::UserCat.toString())
        icon = makeIcon(Assets::Images::user_cat_icons_svg, Assets::Images::user_cat_icons_svgSize);
    else if (name == FavoritesManager::FavoriteId.toString())
        icon = makeIcon(Assets::Images::favourite_cat_icons_svg, Assets::Images::favourite_cat_icons_svgSize);
    if (icon != nullptr)
    {
        drawIcon(g, *icon, iconBox, text.withAlpha(iconAlpha), juce::RectanglePlacement::fillDestination);
        // Makes room for the icon and a gap of 8, so the text starts at 38 instead of 20. The jmin
        // keeps a narrow row from reaching a negative width.
        textArea.removeFromLeft(juce::jmin(textArea.getWidth(), 10.0f));
        textArea.removeFromLeft(juce::jmin(textArea.getWidth(), 8.0f));
    }

    g.setColour(text);
    g.setFont(m_font);
    if (rowIsSelected)
        g.drawFittedText(name, textArea.toNearestInt(), juce::Justification::centredLeft, 1, 1.0f);
    else
        g.drawFittedText(name, textArea.toNearestInt(), juce::Justification::centredLeft, 1);

    if ((rowIsSelected || hovered) && m_arrow != nullptr)
        drawIcon(g, *m_arrow, arrowBox, rowIsSelected ? PRESET_CAT_SEL_ARROW : PRESET_CAT_HOVER_ARROW,
                 juce::RectanglePlacement::fillDestination);
}

void PresetWindow::CategoryModel::selectedRowsChanged(int lastRowSelected)
{
    // With nothing selected the row is -1, for which StringArray gives an empty string;
    // asIdentifier then turns it into the placeholder category.
    const auto name = m_categories[lastRowSelected];
    const auto current = m_presetManager.getCurrentPreset();
    auto* model = dynamic_cast<PresetModel*>(m_presetList.getModel());
    if (model != nullptr)
        model->setCategory(asIdentifier(name));
    // The list must count its new rows before selectRow below, which checks the index against the
    // count last read.
    m_presetList.updateContent();

    // The current preset is highlighted only under its own category or AllCat; in another one the
    // rows come up unselected.
    if (name != PresetManager::AllCat.toString() && name != current.getPresetCategory().toString())
    {
        m_presetList.deselectAllRows();
        return;
    }
    const auto presets = m_presetManager.getPresetsInCategory(asIdentifier(name));
    const auto index = presets.indexOf(current);
    if (index >= 0)
        m_presetList.selectRow(index);
    else
        m_presetList.deselectAllRows();
}

//==============================================================================
PresetWindow::PresetWindow(PresetManager& presets, FavoritesManager& favorites)
    : m_presetManager(presets), m_favoritesManager(favorites), m_presetModel(presets, favorites)
{
    m_categoryList.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentWhite);
    // The row components receive the pointer events, so the window listens to the list with its
    // nested children to see moves and presses over them.
    m_categoryList.addMouseListener(this, true);
    addAndMakeVisible(m_categoryList);
    m_presetList.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentWhite);
    addAndMakeVisible(m_presetList);
    m_presetManager.addListener(this);
    // Fill both lists first, then select. No category is selected yet, so presetChanged looks for
    // the one the current preset belongs to.
    presetListChanged();
    presetChanged(m_presetManager.getCurrentPreset());
}

PresetWindow::~PresetWindow()
{
    m_presetManager.removeListener(this);
    m_categoryList.removeMouseListener(this);
}

void PresetWindow::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // The panel leaves margins of 11 left, 3 above, 15 right and 45 below, where the shadow image
    // shows. A window of 626 by 448 gives a 600 by 400 panel with a header 40 high and a category
    // column 176 wide.
    const int iw = juce::jmax(w - 26, 0);
    const int ih = juce::jmax(h - 48, 0);
    const int hh = juce::jmin(ih, 40);
    const int cw = juce::jmin(iw, 176);

    // Decoded when the window is first shown, not with the editor.
    if (!m_shadowImage.isValid())
        m_shadowImage = juce::ImageCache::getFromMemory(Assets::Images::preset_window_shadow_png,
                                                        Assets::Images::preset_window_shadow_pngSize);
    g.drawImage(m_shadowImage, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
    g.setColour(juce::Colour::fromString("#FFF5F5F5"));
    g.fillRoundedRectangle(juce::Rectangle<int>(11, 3, iw, ih).toFloat(), 8.0f);
    g.setColour(juce::Colour::fromString("#FFE7E7E7"));
    // The divider is the header's last line: 1 high at 42 when the header has its full 40, and
    // gone when it is shorter.
    g.fillRect(11, 42, iw, juce::jmax(hh - 39, 0));

    g.setColour(juce::Colour::fromString("#FF5A6D7C"));
    g.setFont(Verod::UI::Stylesheet::getNexaExtraBold().withHeight(14.0f));
    g.drawFittedText("Category", 30, 3, juce::jmax(cw - 19, 0), hh, juce::Justification::centredLeft, 1);
    g.drawFittedText("Preset", 30 + cw, 3, juce::jmax(iw - cw - 19, 0), hh, juce::Justification::centredLeft, 1);

    g.setColour(juce::Colour::fromString("#FFE7E7E7"));
    juce::Path backing;
    // Only the bottom left corner is rounded, where the column meets the panel's own rounded
    // corner.
    backing.addRoundedRectangle(11.0f, static_cast<float>(3 + hh), 176.0f, static_cast<float>(juce::jmax(ih - hh, 0)), 8.0f, 8.0f,
                                false, false, true, false);
    g.fillPath(backing);
}

void PresetWindow::resized()
{
    const int iw = juce::jmax(getWidth() - 26, 0);
    const int lh = juce::jmax(getHeight() - 97, 0);
    const int cw = juce::jmin(iw, 176);
    m_categoryList.setBounds(11, 51, cw, lh);
    m_presetList.setBounds(11 + cw, 51, iw - cw, lh);
    // Thirteen rows fill the height: a window 448 high gives lists of 351 and rows of 27. The
    // minimum of 1 keeps a tiny window from setting a zero row height. Both lists share the value,
    // so their rows line up.
    const int rowHeight = juce::jmax(1, m_categoryList.getHeight() / 13);
    m_categoryList.setRowHeight(rowHeight);
    m_presetList.setRowHeight(rowHeight);
}

void PresetWindow::mouseMove(const juce::MouseEvent& e)
{
    // The event may come from a row component or from the window, each with its own coordinates,
    // so it is converted to the list's first.
    const auto position = e.getEventRelativeTo(&m_categoryList).getPosition();
    m_categoryModel.setHoverRow(m_categoryList.getLocalBounds().contains(position)
                                    ? m_categoryList.getRowContainingPosition(position.x, position.y)
                                    : -1);
    m_categoryList.repaint();
}

void PresetWindow::mouseExit(const juce::MouseEvent&)
{
    m_categoryModel.setHoverRow(-1);
    m_categoryList.repaint();
}

void PresetWindow::mouseDown(const juce::MouseEvent& e)
{
    const auto position = e.getEventRelativeTo(&m_categoryList).getPosition();
    if (! m_categoryList.getLocalBounds().contains(position))
        return;
    const int row = m_categoryList.getRowContainingPosition(position.x, position.y);
    if (row < 0)
        return;
    // The spacer cannot be chosen. The list box takes the press as a selection, so the category
    // pressed last is selected again, or none if there is no valid one.
    if (m_categoryModel.getRows()[row] == PresetManager::Space.toString())
    {
        if (m_lastCategoryRow >= 0 && m_lastCategoryRow < m_categoryModel.getNumRows())
            m_categoryList.selectRow(m_lastCategoryRow);
        else
            m_categoryList.deselectAllRows();
        m_categoryList.repaint();
    }
    else
        m_lastCategoryRow = row;
}

// Keeps the category on view when it can show the preset, that is under AllCat, or under the
// favourites when the preset is one of them. Otherwise it looks for the preset's own category,
// ignoring case, and selects that. With no category selected the name is empty, which also leads
// to the search.
void PresetWindow::presetChanged(const PresetManager::Preset& preset)
{
    const auto cats = m_categoryModel.getCategories();
    auto rows = m_presetManager.getPresetsInCategory(preset.getPresetCategory());
    auto target = cats[0];
    const int sel = m_categoryList.getSelectedRow();
    const auto selectedName = cats[sel];

    if (selectedName == FavoritesManager::FavoriteId.toString() && m_favoritesManager.isFavorite(preset))
    {
        target = selectedName;
        rows = m_favoritesManager.getFavorites();
    }
    else if (selectedName != PresetManager::AllCat.toString())
    {
        for (int i = 0; i < cats.size(); ++i)
        {
            if (cats[i].equalsIgnoreCase(preset.getPresetCategory().toString()))
            {
                m_categoryList.selectRow(i);
                target = cats[i];
            }
        }
    }
    else
    {
        target = PresetManager::AllCat.toString();
        rows = m_presetManager.getPresetsInCategory(PresetManager::AllCat);
    }

    m_categoryList.updateContent();
    // Done here as well because selectRow reports nothing when the row was already selected, and
    // selectedRowsChanged then does not run.
    m_presetModel.setCategory(asIdentifier(target));
    m_presetList.updateContent();

    const int index = rows.indexOf(preset);
    if (index >= 0)
        m_presetList.selectRow(index);
    else
    {
        m_categoryList.selectRow(0);
        // Must follow the category selection, which can highlight a preset through
        // selectedRowsChanged.
        m_presetList.deselectAllRows();
        m_categoryList.selectRow(0);
        m_categoryList.repaint();
    }
}

void PresetWindow::presetListChanged()
{
    // The category model is a listener too, but is called directly so that its names are fresh
    // here whichever of the two the manager tells first.
    m_categoryModel.presetListChanged();
    m_categoryList.updateContent();
    m_categoryList.repaint();
    // A preset saved or removed while the window is open shows at once in the category on view,
    // and the current preset keeps its highlight wherever its row moved to.
    m_presetModel.reloadCategory();
    m_presetList.updateContent();
    // Rows shift when presets come and go, so the index is looked up afresh; a preset outside the
    // category on view gives -1 and clears the highlight.
    const int current = m_presetModel.getPresets().indexOf(m_presetManager.getCurrentPreset());
    if (current >= 0)
        m_presetList.selectRow(current);
    else
        m_presetList.deselectAllRows();
    m_presetList.repaint();
}
} // namespace Verod::UI::Preset
