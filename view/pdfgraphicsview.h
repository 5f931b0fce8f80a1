// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PDFGRAPHICSVIEW_H
#define PDFGRAPHICSVIEW_H

#include "linkdestination.h"

#include <QGraphicsView>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

class GraphicsPageItem;
class GraphicsZoomer;
class PdfDocument;
class QTimer;
class QGraphicsProxyWidget;

// Shows one document as a continuous column of pages, 5 points apart, centred on one axis.
// Scene units are PDF points; the zoom lives only in the view's transform, the rotation on the
// page items. Tells the document which pages are on screen; rendering stays lazy, driven by the
// painting of visible items.
class PdfGraphicsView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit PdfGraphicsView(QWidget *parent = nullptr);
    ~PdfGraphicsView() override;

    // Binds a document (not null) and lays out its pages.
    void setDocument(const QSharedPointer<PdfDocument> &document);
    QSharedPointer<PdfDocument> document() const;
    // Takes effect at the next binding.
    void setWaterText(const QString &text);
    // Whether strokes thinner than one device pixel are drawn one pixel wide (the default): for
    // the bound document, whose pages are drawn again, and every one bound later.
    bool thinLinesEnhanced() const;
    void setThinLinesEnhanced(bool enhanced);
    GraphicsZoomer *zoomer() const;
    QList<GraphicsPageItem *> pageItems() const;
    void centerOnPage(int page);
    // Marks a hit on a page and centres the view on it; fromPdf: rect is in engine page space.
    void markHit(int page, const QRectF &rect, bool fromPdf);
    // Lays a widget's proxy over the first page at its top-left corner, as large as fits with
    // the widget's aspect ratio kept. Without pages the proxy stays where it is.
    void fitOverFirstPage(QGraphicsProxyWidget *proxy) const;

    // A place in the document: a point of a page in item coordinates, which stays the same place
    // across zoom and rotation.
    struct PagePosition
    {
        int page = -1; // -1: no page
        QPointF point;
    };
    // The place at the viewport's centre; in a gap between pages, a point of the nearest page.
    PagePosition centrePosition() const;
    void showPosition(const PagePosition &position);
    // Brings a destination to the viewport's top-left corner: its point where it fixes one,
    // else the top of its page, keeping the horizontal position where it fixes no x.
    void showDestination(const LinkDestination &destination);

    // The zoom as a fraction of the pages' real size on this screen (1.0 is 100 %).
    double zoomFactor() const;
    // Zooms about the viewport's centre to factor, within the zoom limits; the fit mode ends.
    void setZoomFactor(double factor);
    static constexpr double kMinZoomFactor = 0.1;
    static constexpr double kMaxZoomFactor = 64.0;
    // The page at the viewport's centre (0-based), -1 without pages.
    int currentPage() const { return m_currentPage; }

    int rotation() const { return m_rotation; }
    int pageSpacing() const { return m_pageSpacing; }
    // True while the scroll bar's slider is dragged and the pointer has not rested: pages fly
    // by faster than they can be drawn sharp and get quick thumbnails only.
    bool isFlying() const { return m_flying; }
    int errorCode = 0; // 0 none, -1 failed open, else a network error code
    QString errorText; // painted over the viewport when not empty

Q_SIGNALS:
    void pageChanged(int page); // 1-based
    // The page at the viewport's centre changed (0-based).
    void currentPageChanged(int page);
    void zoomChanged(double factor);

public Q_SLOTS:
    void setPageRotation(int rotation);
    void rotateLeft();
    void rotateRight();

private Q_SLOTS:
    void scanDisplayPages();
    void onComponentNameFounded(int page, QString componentName, QRectF rect);
    void onPadNameFounded(int page, QString componentName, QString padName, QRectF rect);
    void onPageChanged(int page, QImage image, int time);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    GraphicsPageItem *item(int page) const; // null for an index outside the pages
    // Every hit of the document's result list is lightly marked on its page; a new search, or
    // one without hits, takes the marks and the current hit's bubble away.
    void bindSearchMarks();
    void clearSearchMarks();
    void land();
    // While flying, the pages the next step of the drag will bring into view, besides those on
    // screen: they get quick thumbnails before they arrive.
    QList<int> pagesAhead(const QList<int> &onScreen) const;

    QSharedPointer<PdfDocument> m_document;
    GraphicsZoomer *m_zoomer;
    QList<GraphicsPageItem *> m_pageItems;
    QString m_waterText;
    bool m_thinLinesEnhanced = true;
    int m_pageSpacing = 5;
    int m_rotation = 0;
    int m_currentPage = -1;
    bool m_flying = false;
    int m_flightStep = 0; // scroll bar units of the last move of the dragged slider
    QTimer *m_restTimer;  // runs while the dragged slider moves

    Q_DISABLE_COPY(PdfGraphicsView)
};

#endif // PDFGRAPHICSVIEW_H
