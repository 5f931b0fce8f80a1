// pdfview-tool: command-line access to what the viewer reads from a document.

#include "componentcommands.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Exit status for a command line that names no known command or has the wrong arguments.
constexpr int kExitUsage = 2;

struct Command
{
    const char *name;
    const char *arguments;
    int minArguments;
    int maxArguments;
    int (*run)(const QStringList &arguments);
};

const Command commands[] = {
    {"attach", "IN.pdf COMPONENTS.json OUT.pdf", 3, 3, &ComponentCommands::attach},
    {"components", "FILE", 1, 1, &ComponentCommands::components},
};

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
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString name = arguments.takeFirst();
    for (const Command &command : commands) {
        if (name != QLatin1String(command.name))
            continue;
        if (arguments.size() < command.minArguments || arguments.size() > command.maxArguments)
            return usage();
        return command.run(arguments);
    }
    return usage();
}
