// SPDX-License-Identifier: AGPL-3.0-or-later
// Opens arbitrary bytes as a whole document and asks the synchronous questions of the first page.
#include "pdfdocument.h"
#include "renderworker.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(dropMessages);
    return 0;
}

namespace {

// A document's worker may still be unwinding when the document is gone; what it holds counts as
// the input's until it has ended.
constexpr unsigned long kWorkerEndWaitMs = 10000;

int testOneInput(const QByteArray &bytes)
{
    PdfDocument document(bytes, QByteArray());
    if (document.pageCount() == 0)
        return 0;
    const QSizeF size0 = document.pageSize(0);
    const QPointF centre = PdfDocument::mapPointToPdf(
        QRectF(QPointF(), size0), QPointF(size0.width() / 2, size0.height() / 2),
        document.pageRotation(0));
    bool isLink = false;
    QString link, word, text;
    document.pageUnderText(0, centre, &isLink, &link);
    document.selectPageWord(0, centre, &word);
    document.selectionRects(0, QPointF(0, 0), centre, &text);
    document.renderPageImage(0, QRectF(0, 0, 32, 32), 0.05);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int result =
        testOneInput(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    RenderWorker::waitForStoppedWorkers(kWorkerEndWaitMs);
    return result;
}
