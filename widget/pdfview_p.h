#ifndef PDFVIEW_P_H
#define PDFVIEW_P_H

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

class PdfDocument;
class PdfView;
class QMenu;
class QTimer;

class PdfViewPrivate : public QObject
{
    Q_OBJECT
public:
    explicit PdfViewPrivate(PdfView *q);
    ~PdfViewPrivate() override;

    void setDocument(QSharedPointer<PdfDocument> doc);
    void bindSearchResults();
    void buildCompleter();
    void startDownload(const QUrl &url);
    void scrollToPage(int index);
    void updateResultActions(int row);

    QNetworkReply *reply = nullptr;
    int networkError = 0;
    QMenu *menu = nullptr; // not owned
    QByteArray password;
    QSharedPointer<PdfDocument> document;
    PdfView *q;
    QString searchResultTooltip;
    int redirectCount = 0;
    // A download that receives nothing for this long fails with a timeout.
    int stallTimeoutMs;
    // A download whose body grows past this many bytes, or announces more, is refused.
    qint64 maxDownloadBytes;

public Q_SLOTS:
    void jumpPage();

private Q_SLOTS:
    void nextPage();
    void prevPage();
    void downloadFinished();
    void downloadErrored(QNetworkReply::NetworkError err);
    void watchDownload();

private:
    void reportDownloadError(QNetworkReply::NetworkError err);
    // Aborts the current download and reports err for it.
    void abandonDownload(QNetworkReply::NetworkError err);

    QTimer *stallTimer;
    Q_DISABLE_COPY(PdfViewPrivate)
};

#endif // PDFVIEW_P_H
