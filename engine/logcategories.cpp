// SPDX-License-Identifier: AGPL-3.0-or-later
#include "logcategories.h"

// QtInfoMsg lets each category pass info, warning and critical messages but drop debug ones until
// a logging rule enables them.
Q_LOGGING_CATEGORY(lcDocument, "pdfview.document", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWorker, "pdfview.worker", QtInfoMsg)
Q_LOGGING_CATEGORY(lcView, "pdfview.view", QtInfoMsg)
Q_LOGGING_CATEGORY(lcViewer, "pdfview.viewer", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDownload, "pdfview.download", QtInfoMsg)
