// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef COMPONENTCOMMANDS_H
#define COMPONENTCOMMANDS_H

#include <QStringList>

// The pdfview-tool commands that write and show the component index block of a document.
// The JSON form is {"components":[{"page":0,"name":"U1","rect":[x,y,w,h],
// "pads":[{"name":"1","rect":[x,y,w,h]}]}]}; a null name is JSON null.
class ComponentCommands
{
public:
    // IN.pdf COMPONENTS.json OUT.pdf: writes IN.pdf with the block made from the JSON placed
    // directly after its last "%%EOF", replacing whatever followed it. Returns the exit status.
    static int attach(const QStringList &arguments);
    // FILE: prints the document's components as JSON, an empty list when it carries none.
    static int components(const QStringList &arguments);
};

#endif // COMPONENTCOMMANDS_H
