// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef THUMBNAILPANEL_H
#define THUMBNAILPANEL_H

#include <QList>
#include <QListView>
#include <QSharedPointer>

class PdfDocument;
class ThumbnailModel;

// A column of page thumbnails. Only the thumbnails in view are asked for, quick ones from the
// document's thumbnail store, and the document is told which pages the panel shows, so that it
// renders no other page for it and keeps those it shows; a hidden panel shows none. The current
// page is highlighted; a click, or Enter, on a thumbnail asks for its page.
class ThumbnailPanel : public QListView
{
    Q_OBJECT
public:
    explicit ThumbnailPanel(QWidget *parent = nullptr);
    ~ThumbnailPanel() override;

    void setDocument(const QSharedPointer<PdfDocument> &document);
    // Highlights page (0-based) and brings it into view.
    void setCurrentPage(int page);
    // The pages whose thumbnails are in view, top to bottom; none while hidden.
    QList<int> visiblePages() const;
    // The language of the pages' labels.
    void setEnglish(bool english);

Q_SIGNALS:
    void pageActivated(int page); // 0-based

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Tells the document the pages in view and asks for those without a thumbnail.
    void publishVisiblePages();

    ThumbnailModel *m_model;
    QList<int> m_published;

    Q_DISABLE_COPY(ThumbnailPanel)
};

#endif // THUMBNAILPANEL_H
