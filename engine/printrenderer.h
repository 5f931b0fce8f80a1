// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PRINTRENDERER_H
#define PRINTRENDERER_H

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

class PageOperations;
class QPagedPaintDevice;
class QPainter;

// Paints a document's pages on paper (a printer, a PDF writer) as the viewer shows them: turned
// by the view's rotation, with the watermark tiles, without search marks or selections. Each
// page goes onto a sheet of its own, turned to the page's orientation, and fills the printable
// area as far as its aspect ratio allows, centred. A page is rendered a band at a time through the
// document's page operations, which take the document lock themselves, so a large page at printer
// resolution never needs its whole image in memory. Runs on any thread but the GUI thread, which
// must never wait for it; painting on a printer or PDF writer from another thread is allowed by Qt.
class PrintRenderer
{
public:
    struct Options
    {
        int rotation = 0; // the view's rotation of every page, degrees clockwise: 0, 90, 180, 270
        // Pixels per inch of paper the pages are rendered at; a device of a lower resolution
        // gets its own.
        double dpi = kDefaultDpi;
        QColor background = Qt::white; // the page background, as the viewer paints it
        // The watermark text, tiled over every page as over a page shown at 100 %; empty for none.
        QString waterText;
    };

    // A printer's resolution above this is not worth the memory and time: a page at 600 dpi is
    // as sharp on paper as the printer's dots allow for anything but hairlines.
    static constexpr double kDefaultDpi = 300.0;
    static constexpr double kMaxDpi = 600.0;
    // Pixels of one band: 64 MiB of image at a time, whatever the page size and resolution. A
    // letter or A4 page at 300 dpi is one band, drawn as a screen render of its size is.
    static constexpr qint64 kMaxBandPixels = 16ll << 20;

    // operations must stay valid while this object prints. Draws the watermark tile: construct
    // it on the thread that prints.
    PrintRenderer(PageOperations *operations, const Options &options);

    // Where a page of displayedSize (already turned by the rotation) lands on paper of
    // paperSize: as large as fits with its aspect ratio kept, centred.
    static QRectF placeOnPaper(const QSizeF &displayedSize, const QSizeF &paperSize);
    // The page's size as shown: turned by the rotation; (0, 0) for a page outside the document.
    QSizeF displayedSize(int page) const;

    // Paints page onto painter, whose device has paperSize pixels of printable area at
    // deviceDpi. Stops between bands once abort is set. False when the page cannot be rendered
    // (the sheet then stays blank) or the print was abandoned.
    bool paintPage(QPainter *painter, int page, const QSizeF &paperSize, double deviceDpi,
                   const std::atomic<bool> &abort) const;

    // Prints pages (0-based, in this order, repeats allowed) on device, one sheet each, each
    // sheet in the orientation of its page;
    // pagePrinted is called with the count done after each sheet. Stops before the next band
    // once abort is set, and then calls abandon (a printer's abort(), say) before the output
    // is closed. True when every page was printed; a page that cannot be rendered leaves its
    // sheet blank and the others are printed all the same.
    bool print(QPagedPaintDevice *device, const QVector<int> &pages, const std::atomic<bool> &abort,
               const std::function<void(int printed)> &pagePrinted = {},
               const std::function<void()> &abandon = {}) const;

private:
    PageOperations *m_operations;
    Options m_options;
    QImage m_waterTextTile; // drawn from the options' text
};

#endif // PRINTRENDERER_H
