/*
 * Checks the words of a command line against declared options and arguments, and builds the usage
 * and help texts from the same declarations. Everything must be declared before parse() runs,
 * since it refuses what it can't find. Options and arguments share one map of values, keyed by
 * declared name, so a name should be used only once. Reading a value looks in that map first and
 * then falls back to the declared default.
 */
#include "common/CommandLine.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#ifndef VEROD_VERSION
#error "VEROD_VERSION names the project's version"
#endif

namespace
{
constexpr std::size_t k_nameColumn = 24;

// Keeps at least two spaces after the name: "--help" gets 18 to fill 24 columns, and a name of 22
// characters gets 2. From 23 on, the description moves to a line of its own.
std::string padded(const std::string& text)
{
    return text.size() + 2 <= k_nameColumn ? text + std::string(k_nameColumn - text.size(), ' ')
                                           : text + "\n" + std::string(k_nameColumn, ' ');
}

// A lone "-" counts as an ordinary word, while "-5" counts as an option and needs "--" before it
// to be read as an argument.
bool looksLikeOption(const std::string& word)
{
    return word.size() > 1 && word[0] == '-';
}
} // namespace

CommandLine::CommandLine(std::string program, std::string summary, std::string more)
    : m_program(std::move(program)), m_summary(std::move(summary)), m_more(std::move(more))
{
}

void CommandLine::addOption(const std::string& name, const std::string& valueName, const std::string& description,
                            const std::string& defaultValue, const std::string& shownDefault)
{
    m_options.push_back({name, valueName, description, defaultValue, shownDefault.empty() ? defaultValue : shownDefault, false});
}

void CommandLine::addRequiredOption(const std::string& name, const std::string& valueName, const std::string& description)
{
    m_options.push_back({name, valueName, description, {}, {}, true});
}

void CommandLine::addArgument(const std::string& name, const std::string& description)
{
    m_arguments.push_back({name, description});
}

const CommandLine::Option* CommandLine::find(const std::string& name) const
{
    const auto found = std::find_if(m_options.begin(), m_options.end(), [&](const Option& o) { return o.name == name; });
    return found != m_options.end() ? &*found : nullptr;
}

// Words are handled from left to right, so "--help" wins over anything wrong after it or missing,
// but not over an error before it. Arguments are collected first and stored only once all the
// checks have passed.
std::optional<int> CommandLine::parse(int argc, const char* const* argv)
{
    std::vector<std::string> words;
    bool onlyArguments = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        if (onlyArguments || !looksLikeOption(word))
        {
            words.push_back(word);
            continue;
        }
        if (word == "--")
        {
            onlyArguments = true;
            continue;
        }
        if (word == "--help")
        {
            std::cout << help() << std::flush;
            return 0;
        }
        if (word == "--version")
        {
            std::cout << m_program << " " << VEROD_VERSION << std::endl;
            return 0;
        }
        // Names are matched whole, so "--out=x" doesn't find "--out".
        const Option* option = find(word);
        if (option == nullptr)
            return refuse("unknown option " + word + " (see --help)");
        // The next word is the value unless it is another option: "--out --bank x" lacks a value.
        if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0)
            return refuse("missing value after " + word);
        // Only a leading "--" is refused as a value, so "--gain -6" stores "-6". Advancing i keeps
        // the value from being read as a word of its own. When an option is repeated, the last
        // value stays.
        m_values[word] = argv[++i];
        m_given.push_back(word);
    }
    // The number of declared arguments is also the index of the first extra word: with one
    // declared and three given, words[1] is named.
    if (words.size() > m_arguments.size())
        return refuse("unexpected argument \"" + words[m_arguments.size()] + "\" (see --help)");
    if (words.size() < m_arguments.size())
        return refuse("missing " + m_arguments[words.size()].name + " (see --help)");
    for (const Option& option : m_options)
        if (option.required && !given(option.name))
            return refuse("missing " + option.name + " " + option.valueName + " (see --help)");
    for (std::size_t i = 0; i < words.size(); ++i)
        m_values[m_arguments[i].name] = words[i];
    return std::nullopt;
}

// Tells an option typed with its default value from one left out. Arguments aren't recorded here.
bool CommandLine::given(const std::string& option) const
{
    return std::find(m_given.begin(), m_given.end(), option) != m_given.end();
}

// An undeclared name gives an empty string, static so that the returned reference stays valid.
const std::string& CommandLine::value(const std::string& option) const
{
    if (const auto found = m_values.find(option); found != m_values.end())
        return found->second;
    const Option* declared = find(option);
    static const std::string none;
    return declared != nullptr ? declared->defaultValue : none;
}

// An index past the declared arguments throws std::out_of_range.
const std::string& CommandLine::argument(std::size_t index) const
{
    return value(m_arguments.at(index).name);
}

int CommandLine::refuse(const std::string& message) const
{
    std::cerr << m_program << ": " << message << std::endl;
    return 2;
}

// Only required options are spelled out; the others are covered by "[options]".
std::string CommandLine::usage() const
{
    std::ostringstream text;
    text << "usage: " << m_program;
    for (const Option& option : m_options)
        if (option.required)
            text << " " << option.name << " " << option.valueName;
    for (const Argument& argument : m_arguments)
        text << " " << argument.name;
    text << " [options]";
    return text.str();
}

std::string CommandLine::help() const
{
    std::ostringstream text;
    text << usage() << "\n\n" << m_summary << "\n";
    if (!m_arguments.empty())
    {
        text << "\narguments:\n";
        for (const Argument& argument : m_arguments)
            text << "  " << padded(argument.name) << argument.description << "\n";
    }
    text << "\noptions:\n";
    for (const Option& option : m_options)
    {
        text << "  " << padded(option.name + " " + option.valueName) << option.description;
        if (option.required)
            text << " (required)";
        else
            text << " (default: " << option.shownDefault << ")";
        text << "\n";
    }
    text << "  " << padded("--help") << "print this help and exit\n";
    text << "  " << padded("--version") << "print the version and exit\n";
    if (!m_more.empty())
        text << "\n" << m_more << "\n";
    return text.str();
}
