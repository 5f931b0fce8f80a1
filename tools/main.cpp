// SPDX-License-Identifier: AGPL-3.0-or-later
// pdfview-tool: command-line access to what the viewer reads from a document.

#include "componentcommands.h"
#include "documentcommands.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Exit status for a command line that names no known command or has the wrong arguments.
constexpr int kExitUsage = DocumentCommands::kExitUsage;

// One row of the dispatch table: the command name, the argument synopsis that usage prints, the
// accepted range of argument counts after the name, and the function that runs it.
struct Command
{
    const char *name;
    const char *arguments;
    int minArguments;
    int maxArguments;
    int (*run)(const QStringList &arguments);
};

// main scans this table in order, and usage lists the commands in the same order.
const Command commands[] = {
    {"attach", "IN.pdf COMPONENTS.json OUT.pdf", 3, 3, &ComponentCommands::attach},
    {"bench", "FILE [--pages A-B] [--scale S] [--password P] [--search WORD] [--verbose]", 1, 10,
     &DocumentCommands::bench},
    {"components", "FILE", 1, 1, &ComponentCommands::components},
    // Counts include the options: each --name value pair is two arguments.
    {"info", "FILE [--password P] [--verbose]", 1, 4, &DocumentCommands::info},
    {"print", "FILE --out OUT.pdf [--pages A-B] [--dpi N] [--password P] [--verbose]", 1, 10,
     &DocumentCommands::printToPdf},
    {"render",
     "FILE --page N --scale S [--region x,y,w,h] [--thumbnail] [--threads N] --out OUT.png "
     "[--password P] [--verbose]",
     1, 15, &DocumentCommands::render},
    {"search", "FILE TEXT [--password P] [--verbose]", 2, 5, &DocumentCommands::search},
    {"text", "FILE --page N [--password P] [--verbose]", 1, 6, &DocumentCommands::text},
    {"under", "FILE --page N --at x,y [--password P] [--verbose]", 1, 8, &DocumentCommands::under},
    {"word", "FILE --page N --at x,y [--password P] [--verbose]", 1, 8, &DocumentCommands::word},
};

// Prints every command's synopsis to stderr and returns kExitUsage, so a caller can return its
// result directly as the exit status.
int usage()
{
    std::fprintf(stderr, "usage: pdfview-tool COMMAND [ARGUMENTS]\ncommands:\n");
    for (const Command &command : commands)
        std::fprintf(stderr, "  pdfview-tool %s %s\n", command.name, command.arguments);
    return kExitUsage;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program path, leaving the command name as the first entry.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString name = arguments.takeFirst();
    for (const Command &command : commands) {
        if (name != QLatin1String(command.name))
            continue;
        // The count is checked before running, so a command only ever sees a count within its own
        // range.
        if (arguments.size() < command.minArguments || arguments.size() > command.maxArguments)
            return usage();
        const int status = command.run(arguments);
        // A command that rejects its arguments returns kExitUsage, and the usage text is printed
        // here rather than by each command.
        return status == kExitUsage ? usage() : status;
    }
    // A name that matches no command falls through the loop to the usage.
    return usage();
}
