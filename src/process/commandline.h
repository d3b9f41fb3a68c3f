// What a program tells about itself when its command line asks (--help, -h, --version): on the
// standard output, before it looks for a display or starts the toolkit, so that it also answers
// on a console, over ssh or in a script, and then ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace process {

enum class commandquestion {
    none,    // the program runs
    help,    // its usage, options and the environment it reads
    version, // its name and version
};

// The first of the questions the arguments after the program's name ask; none when they ask
// none (other arguments, the toolkit's among them, are the program's own business).
commandquestion askedon(int argc, char** argv);

// The version both programs carry, as the About window shows it ("1.0", "1.2.3").
std::string programversion();

// The line --version answers: "<name> (Vimrano) <version>".
std::string versionline(std::string_view name);

// The texts of the two programs' --help.
std::string vimranohelp();
std::string kolvexhelp();

// Answers the question the arguments ask, if any: writes the program's help (`help`) or its
// version line whole to the standard output. Nothing when none is asked: the program runs;
// else the status to end with: 0, or 1 when the output could not take the text.
std::optional<int> answercommandline(int argc, char** argv, std::string_view name, const std::string& help);

} // namespace process
