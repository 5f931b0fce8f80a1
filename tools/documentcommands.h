// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef DOCUMENTCOMMANDS_H
#define DOCUMENTCOMMANDS_H

#include <QStringList>

// The pdfview-tool commands that open a document the way the viewer does and show what the
// viewer's engine operations answer. Each takes one FILE, an optional --password P, and
// --verbose to let the document's debug lines through to stderr; stdout carries only the
// answer. Pages are 0-based; points are displayed page coordinates (points, origin top-left of
// the page as shown, y down). Each returns the exit status: 0, 1 when the file, the document or
// the page cannot be used (with the engine's error number for a document that does not open),
// or kExitUsage for wrong arguments.
class DocumentCommands
{
public:
    // Exit status for a command line with wrong arguments; main answers it with the usage.
    static constexpr int kExitUsage = 2;

    // FILE: prints {"pages": N, "sizes": [[w, h], ...], "rotations": [...], "components": N}.
    static int info(const QStringList &arguments);
    // FILE --page N --scale S [--region x,y,w,h] [--thumbnail] [--threads N] --out OUT.png:
    // writes the page as a page request draws it (the region in pixels of the scaled page, by
    // default the whole page, on the page background), or with --thumbnail the whole page on
    // transparent. --threads sets the threads that draw a large region in bands (default and
    // most: the core count) and prints {"render_ms", "threads"}.
    static int render(const QStringList &arguments);
    // FILE --page N: prints the page's text as UTF-8, lines joined by "\r\n", then a newline.
    static int text(const QStringList &arguments);
    // FILE --page N --at x,y: prints {"text": bool, "webLink": bool, "link": "..."}.
    static int under(const QStringList &arguments);
    // FILE --page N --at x,y: prints {"word": "...", "rect": [x, y, w, h]}, the rectangle in
    // displayed page coordinates; no word gives "" and [0, 0, 0, 0].
    static int word(const QStringList &arguments);
    // FILE [--pages A-B] [--scale S] [--search WORD]: times the viewer's work on the document
    // and prints {"open_ms", "sizes_ms", "render_cold_ms": [...], "render_warm_ms": [...],
    // "text_ms": [...], "search_ms", "hits", "search_all_ms", "search_all_hits"} with the pages
    // (A to B inclusive, default all), the scale (default 1) and the word (default "the"). A
    // page renders whole on the page background, first cold, then warm as on a zoom step;
    // search covers the same pages. search_all is the whole document searched through the
    // search box's path, the worker's search filling the result list, and its rows.
    static int bench(const QStringList &arguments);
    // FILE TEXT: runs the search box's search. A component or pad prints one JSON line
    // {"page", "component"[, "pad"], "rect"}; a plain search prints one line per hit as the
    // result list shows it ("page N:TEXT"), then its first character index and count.
    static int search(const QStringList &arguments);
    // FILE --out OUT.pdf [--pages A-B] [--dpi N]: prints the pages (A to B inclusive, default
    // all) through the viewer's print job to a PDF file of A4 sheets, each turned to its page and
    // filled by it, rendered at N pixels per inch (default 300, at most 1200); prints
    // {"sheets", "dpi", "print_ms"}.
    static int printToPdf(const QStringList &arguments);
};

#endif // DOCUMENTCOMMANDS_H
