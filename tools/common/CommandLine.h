#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// The command line of one of our tools, read the way a terminal user expects: "--help" prints
// the usage with every option and its default to standard output, "--version" the version;
// an unknown option, an option without its value, a missing or an extra argument is named in
// one line on standard error with exit status 2. A word that starts with '-' is never taken for
// a file name; after "--" every word is an argument.
class CommandLine
{
public:
    // summary: one line saying what the tool does; more: lines printed after the options.
    CommandLine(std::string program, std::string summary, std::string more = {});

    // An option with a value; value() gives defaultValue when the option is not given. --help
    // shows shownDefault, or defaultValue when that is empty.
    void addOption(const std::string& name, const std::string& valueName, const std::string& description,
                   const std::string& defaultValue, const std::string& shownDefault = {});
    void addRequiredOption(const std::string& name, const std::string& valueName, const std::string& description);
    // A required argument, in the order added.
    void addArgument(const std::string& name, const std::string& description);

    // Reads the words after the program's name. Returns the exit status when the tool should
    // stop at once (0 after --help or --version, 2 after a usage error, already printed);
    // nothing when it should go on with the values read.
    std::optional<int> parse(int argc, const char* const* argv);

    bool given(const std::string& option) const;
    // The option's value, or its default when it was not given.
    const std::string& value(const std::string& option) const;
    const std::string& argument(std::size_t index) const;

    // Prints "program: message" on standard error and returns 2: for a value the tool refuses.
    int refuse(const std::string& message) const;

    std::string usage() const;
    std::string help() const;

private:
    struct Option
    {
        std::string name;
        std::string valueName;
        std::string description;
        std::string defaultValue;
        std::string shownDefault;
        bool required = false;
    };
    struct Argument
    {
        std::string name;
        std::string description;
    };

    const Option* find(const std::string& name) const;

    std::string m_program;
    std::string m_summary;
    std::string m_more;
    std::vector<Option> m_options;
    std::vector<Argument> m_arguments;
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_given;
};
