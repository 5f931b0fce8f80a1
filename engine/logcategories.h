// SPDX-License-Identifier: AGPL-3.0-or-later
// The library's logging categories. Their debug output is off by default, since a library
// does not write to its host's stderr; QT_LOGGING_RULES="pdfview.*.debug=true" turns it on.
// The engine layer's own category, pdfview.engine, lives with that layer.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDocument)
Q_DECLARE_LOGGING_CATEGORY(lcWorker)
Q_DECLARE_LOGGING_CATEGORY(lcView)
Q_DECLARE_LOGGING_CATEGORY(lcViewer)
Q_DECLARE_LOGGING_CATEGORY(lcDownload)
