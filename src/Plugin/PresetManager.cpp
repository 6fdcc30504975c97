#include "Plugin/PresetManager.h"

#include "Core/Error.h"
#include "Core/Util/ValueTreeBinaryCheck.h"
#include "Plugin/AtomicFileWriter.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>
#include <new>
#include <utility>
#include <vector>

const juce::Identifier PresetManager::UserCat { "Saved Presets" };
const juce::Identifier PresetManager::AllCat { "All" };
const juce::Identifier PresetManager::Invalid { "No Preset" };
const juce::Identifier PresetManager::Space { "Space" };
const juce::Identifier PresetManager::CurrPresetTreeId { "Curr_Preset" };
const juce::Identifier PresetManager::CurrPresetFileId { "Curr_File" };
const juce::Identifier PresetManager::CurrPresetCatId { "Curr_Cat" };

namespace
{
constexpr int k_firstRescanDelayMs = 1000;
constexpr int k_rescanIntervalMs = 1000;
// Leaves room below the usual 255-byte file-name limit for the extension and for the
// suffix of the temporary file a save writes first.
constexpr size_t k_maxPresetNameBytes = 200;

juce::Identifier identifierOr(const juce::String& text, const juce::Identifier& fallback)
{
    return text.isEmpty() ? fallback : juce::Identifier(text);
}

juce::Identifier nameOfFile(const juce::File& file)
{
    return file == juce::File() ? PresetManager::Invalid : identifierOr(file.getFileNameWithoutExtension(), PresetManager::Invalid);
}

// A preset name becomes one plain file name: no path separators, no control characters, no
// leading dots (which would hide the file or climb out of the folder), bounded length.
juce::String makeLegalPresetName(const juce::String& name)
{
    juce::String legal;
    for (auto character : name)
    {
        if (character == '/' || character == '\\')
            legal << '-';
        else if (character >= 0x20 && character != 0x7f)
            legal << juce::String::charToString(character);
    }

    legal = legal.trim();
    while (legal.startsWithChar('.'))
        legal = legal.substring(1).trimStart();

    while (legal.getNumBytesAsUTF8() > k_maxPresetNameBytes)
        legal = legal.dropLastCharacters(1);

    return legal.trimEnd();
}
} // namespace

PresetManager::Preset::Preset() : name(Invalid), category(Invalid) {}

PresetManager::Preset::Preset(juce::File presetFile, juce::Identifier presetName, juce::Identifier presetCategory)
    : file(std::move(presetFile)), name(std::move(presetName)), category(std::move(presetCategory))
{
}

bool PresetManager::Preset::operator==(const Preset& other) const
{
    return category == other.category && file == other.file && name == other.name;
}

bool PresetManager::Preset::operator<(const Preset& other) const
{
    return name.toString() < other.name.toString();
}

PresetManager::PresetManager(juce::AudioProcessor& processor,
                             juce::AudioProcessorValueTreeState& parameters,
                             juce::File root,
                             const juce::String& extensions,
                             juce::TimeSliceThread* thread)
    : m_thread(thread),
      m_processor(processor),
      m_parameters(parameters),
      m_root(std::move(root)),
      m_extensions(extensions)
{
    m_weakSelf = this;
    m_parameters.state.addListener(this);
    m_root.getChildFile(UserCat.toString()).createDirectory();
    search();

    if (m_thread != nullptr)
        m_thread->addTimeSliceClient(this, k_firstRescanDelayMs);
}

PresetManager::~PresetManager()
{
    // Leave the thread first: a rescan running now still posts its messages through m_weakSelf.
    if (m_thread != nullptr)
        m_thread->removeTimeSliceClient(this);

    m_parameters.state.removeListener(this);
}

void PresetManager::addListener(PresetManagerListener* listener)
{
    jassert(listener != nullptr);
    m_listeners.add(listener);
    listener->presetChanged(m_currentPreset);
}

void PresetManager::removeListener(PresetManagerListener* listener)
{
    m_listeners.remove(listener);
}

bool PresetManager::holdsStateOfThisProcessor(const void* data, size_t size) const
{
    if (! ValueTreeBinaryCheck::isWellFormed(data, size))
        return false;
    const auto tree = juce::ValueTree::readFromData(data, size);
    return tree.isValid() && tree.getType() == m_parameters.state.getType();
}

bool PresetManager::loadPreset(const Preset& preset)
{
    if (preset.file == juce::File())
        return false;

    const juce::MemoryMappedFile mapped(preset.file, juce::MemoryMappedFile::readOnly);
    const auto size = mapped.getSize();
    if (mapped.getData() == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return false;

    // The processor takes whatever it is given, so bytes that are no state of ours stop here.
    if (! holdsStateOfThisProcessor(mapped.getData(), size))
        return false;

    const auto wasLoading = std::exchange(m_isLoading, true);
    m_processor.setStateInformation(mapped.getData(), (int) size);
    m_isLoading = wasLoading;

    setCurrentPreset(preset.file, preset.category.toString());
    return true;
}

bool PresetManager::savePreset(const juce::File& file)
{
    if (file == juce::File() || file.isDirectory())
        return false;

    const auto category = getCatFromLocation(file).toString();

    // The saved state names the file it is saved in.
    const auto wasSaving = std::exchange(m_isSaving, true);
    setCurrentPreset(file, category);
    m_isSaving = wasSaving;

    juce::MemoryBlock state;
    m_processor.getStateInformation(state);

    const bool written = Verod::Plugin::AtomicFileWriter::write(
        file, [&state](juce::OutputStream& stream) { return stream.write(state.getData(), state.getSize()); });

    if (! written)
        setCurrentPreset(file, category);

    return written;
}

std::optional<PresetManager::Preset> PresetManager::choosePresetToStepTo(bool next) const
{
    const juce::ScopedReadLock lock(m_libraryLock);

    if (m_library.empty())
        return std::nullopt;

    const auto firstPresetOfLibrary = [this]() -> std::optional<Preset>
    {
        for (const auto& [categoryName, category] : m_library)
            if (! category.presets.empty())
                return category.presets.begin()->second;
        return std::nullopt;
    };

    const auto categoryIt = m_library.find(m_currentPreset.category.toString());
    // A category that lost its last preset counts as missing.
    if (categoryIt == m_library.end() || categoryIt->second.presets.empty())
        return firstPresetOfLibrary();

    const auto& presets = categoryIt->second.presets;
    auto presetIt = presets.find(m_currentPreset.name.toString());
    if (presetIt == presets.end())
        return presets.begin()->second;

    if (next)
    {
        if (++presetIt != presets.end())
            return presetIt->second;

        // Past the category's end: the first preset of the next category that holds any,
        // wrapping from the last category to the first.
        auto other = categoryIt;
        for (size_t step = 0; step < m_library.size(); ++step)
        {
            if (++other == m_library.end())
                other = m_library.begin();
            if (! other->second.presets.empty())
                return other->second.presets.begin()->second;
        }
    }
    else
    {
        if (presetIt != presets.begin())
            return std::prev(presetIt)->second;

        auto other = categoryIt;
        for (size_t step = 0; step < m_library.size(); ++step)
        {
            if (other == m_library.begin())
                other = m_library.end();
            --other;
            if (! other->second.presets.empty())
                return std::prev(other->second.presets.end())->second;
        }
    }

    return std::nullopt;
}

void PresetManager::incrementPreset(bool next)
{
    // Chosen under the library lock, loaded after it: a load changes the state tree, whose
    // listeners rescan the library.
    if (const auto chosen = choosePresetToStepTo(next))
        loadPreset(*chosen);
}

juce::StringArray PresetManager::getCategories() const
{
    juce::StringArray categories { AllCat.toString(), Space.toString() };

    const juce::ScopedReadLock lock(m_libraryLock);
    for (const auto& [categoryName, category] : m_library)
        categories.addIfNotAlreadyThere(categoryName);

    return categories;
}

int PresetManager::getNumCategories() const
{
    const juce::ScopedReadLock lock(m_libraryLock);
    return (int) m_library.size() + 1;
}

juce::Array<PresetManager::Preset> PresetManager::getPresetsInCategory(juce::Identifier category) const
{
    juce::Array<Preset> presets;
    const juce::ScopedReadLock lock(m_libraryLock);

    if (category == AllCat)
    {
        for (const auto& [categoryName, entry] : m_library)
            for (const auto& [presetName, preset] : entry.presets)
                presets.add(preset);

        // Stable: presets of one name keep the order of their categories.
        std::stable_sort(presets.begin(), presets.end());
        return presets;
    }

    if (const auto found = m_library.find(category.toString()); found != m_library.end())
        for (const auto& [presetName, preset] : found->second.presets)
            presets.add(preset);

    return presets;
}

PresetManager::Preset PresetManager::createPresetFromFile(const juce::File& file)
{
    return { file, nameOfFile(file), getCatFromLocation(file) };
}

juce::Identifier PresetManager::getCatFromLocation(const juce::File& file)
{
    const auto parent = file.getParentDirectory();
    if (parent.getParentDirectory() == m_root)
        return identifierOr(parent.getFileName(), UserCat);

    // Anything not below the root (another volume included) is a user preset.
    if (! file.isAChildOf(m_root))
        return UserCat;

    auto entry = file;
    while (entry.getParentDirectory() != m_root)
        entry = entry.getParentDirectory();

    return identifierOr(entry.getFileName(), UserCat);
}

void PresetManager::setCurrentPreset(const juce::File& file, const juce::String& category)
{
    auto current = m_parameters.state.getOrCreateChildWithName(CurrPresetTreeId, nullptr);
    current.setProperty(CurrPresetFileId, file.getFullPathName(), nullptr);
    current.setProperty(CurrPresetCatId, category, nullptr);

    // Announced even when the values did not change, so listeners always hear of a selection.
    current.sendPropertyChangeMessage(CurrPresetFileId);
    current.sendPropertyChangeMessage(CurrPresetCatId);
}

PresetManager::Preset PresetManager::findMatchingPreset(const Preset& preset)
{
    const juce::ScopedReadLock lock(m_libraryLock);
    const auto name = preset.name.toString();

    if (const auto category = m_library.find(preset.category.toString()); category != m_library.end())
        if (const auto found = category->second.presets.find(name); found != category->second.presets.end())
            return found->second;

    for (const auto& [categoryName, category] : m_library)
        if (const auto found = category.presets.find(name); found != category.presets.end())
            return found->second;

    return {};
}

juce::File PresetManager::getUserPresetFile(const juce::String& presetName) const
{
    const auto legalName = makeLegalPresetName(presetName);
    if (legalName.isEmpty())
        return {};

    const auto folder = m_root.getChildFile(UserCat.toString());
    folder.createDirectory();

    // The number suffix looks at the bare name, so saving again under a preset's own name
    // targets that preset's file. The extension is appended, never swapped for a part of the
    // name after its last dot.
    const auto bare = folder.getNonexistentChildFile(legalName, "", false);
    const auto target = bare.getSiblingFile(bare.getFileName() + m_extensions.upToFirstOccurrenceOf(";", false, false));

    return target.getParentDirectory() == folder ? target : juce::File();
}

juce::String PresetManager::buildWildcard() const
{
    juce::StringArray patterns;
    for (const auto& extension : juce::StringArray::fromTokens(m_extensions, ";", ""))
        if (extension.isNotEmpty())
            patterns.add("*" + extension);

    return patterns.joinIntoString(";");
}

bool PresetManager::search()
{
    bool added = false;

    {
        const juce::ScopedWriteLock lock(m_libraryLock);
        if (m_library.find(UserCat.toString()) == m_library.end())
        {
            m_library.emplace(UserCat.toString(), Category { UserCat, {} });
            added = true;
        }
    }

    // Walk the disk outside the lock; only the insertions need it.
    std::vector<Preset> found;
    for (const auto& entry : juce::RangedDirectoryIterator(m_root, true, buildWildcard(), juce::File::findFiles,
                                                           juce::File::FollowSymlinks::noCycles))
    {
        auto preset = createPresetFromFile(entry.getFile());
        if (preset.name != Invalid)
            found.push_back(std::move(preset));
    }

    const juce::ScopedWriteLock lock(m_libraryLock);
    for (auto& preset : found)
    {
        auto [category, categoryAdded] = m_library.try_emplace(preset.category.toString(), Category { preset.category, {} });
        // The first file of a name stays; a later one of the same name in that category is ignored.
        const auto presetAdded = category->second.presets.try_emplace(preset.name.toString(), preset).second;
        added = added || categoryAdded || presetAdded;
    }

    return added;
}

bool PresetManager::pruneDeleted()
{
    // Collected under the read lock, removed under the write lock after releasing it: two
    // threads pruning at once never wait for each other's read lock to turn into a write lock.
    std::vector<std::pair<juce::String, juce::String>> vanished;
    {
        const juce::ScopedReadLock lock(m_libraryLock);
        for (const auto& [categoryName, category] : m_library)
            for (const auto& [presetName, preset] : category.presets)
                if (! preset.file.existsAsFile())
                    vanished.emplace_back(categoryName, presetName);
    }

    bool removed = false;
    const juce::ScopedWriteLock lock(m_libraryLock);

    for (const auto& [categoryName, presetName] : vanished)
        if (const auto category = m_library.find(categoryName); category != m_library.end())
            removed = category->second.presets.erase(presetName) > 0 || removed;

    // "Saved Presets" is the one category that stays when empty.
    for (auto category = m_library.begin(); category != m_library.end();)
    {
        if (category->second.presets.empty() && category->first != UserCat.toString())
        {
            category = m_library.erase(category);
            removed = true;
        }
        else
        {
            ++category;
        }
    }

    return removed;
}

void PresetManager::rescanAndUpdate()
{
    const std::lock_guard<std::mutex> oneRescanAtATime(m_rescanMutex);

    const bool added = search();
    const bool removed = pruneDeleted();

    if (added || removed)
        postPresetListChanged();

    if (removed)
        postCurrentPresetRematch();
}

int PresetManager::useTimeSlice()
{
    // A rescan that fails (no memory for the list) is named, and the next one tries again.
    try
    {
        rescanAndUpdate();
    }
    catch (const std::exception& error)
    {
        Verod::Core::Error() << "The preset folders cannot be scanned: "
                             << (dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? "out of memory" : error.what());
    }
    return k_rescanIntervalMs;
}

void PresetManager::postPresetListChanged()
{
    juce::MessageManager::callAsync(
        [weakSelf = m_weakSelf]
        {
            if (auto* self = weakSelf.get())
                self->m_listeners.call([](PresetManagerListener& listener) { listener.presetListChanged(); });
        });
}

void PresetManager::postCurrentPresetRematch()
{
    // A current preset whose file vanished becomes the same-named preset of another category,
    // or the empty preset.
    juce::MessageManager::callAsync(
        [weakSelf = m_weakSelf]
        {
            if (auto* self = weakSelf.get())
            {
                const auto match = self->findMatchingPreset(self->m_currentPreset);
                if (match.category != self->m_currentPreset.category)
                    self->setCurrentPreset(match.file, match.category.toString());
            }
        });
}

void PresetManager::handleCurrentPresetTree(const juce::ValueTree& tree)
{
    // A loaded state may carry any text here; only an absolute path names a file.
    const auto path = tree.getProperty(CurrPresetFileId).toString();
    const auto file = juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
    const Preset recorded { file, nameOfFile(file), identifierOr(tree.getProperty(CurrPresetCatId).toString(), Invalid) };

    // A file being saved is not in the library yet, so it is taken as it is.
    m_currentPreset = m_isSaving ? recorded : findMatchingPreset(recorded);

    rescanAndUpdate();
    m_listeners.call([this](PresetManagerListener& listener) { listener.presetChanged(m_currentPreset); });
}

void PresetManager::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier&)
{
    if (tree.getType() == CurrPresetTreeId)
        handleCurrentPresetTree(tree);
}

void PresetManager::valueTreeRedirected(juce::ValueTree& tree)
{
    // loadPreset records its own file once the state is in.
    if (m_isLoading)
        return;

    if (const auto current = tree.getChildWithName(CurrPresetTreeId); current.isValid())
        handleCurrentPresetTree(current);
}
