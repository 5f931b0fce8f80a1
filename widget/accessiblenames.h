// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef ACCESSIBLENAMES_H
#define ACCESSIBLENAMES_H

class QWidget;

// The names assistive technology reads for the viewer's controls: its toolbar buttons, page
// box, search box, lists and panels, in Chinese or English as the viewer's texts are, and the
// label of a page in the page view. Toolbar buttons show only icons and their actions' texts
// are not all words, so every control gets a name of its own.
class AccessibleNames
{
public:
    AccessibleNames() = delete;

    // Names the controls below viewer, found by their object names.
    static void apply(QWidget *viewer, bool english);
};

#endif // ACCESSIBLENAMES_H
