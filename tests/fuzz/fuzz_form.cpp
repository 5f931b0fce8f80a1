// SPDX-License-Identifier: AGPL-3.0-or-later
// Drives an offscreen PdfViewForm through its public interface as a host and a user would: the
// input is read as a sequence of operations (opens of good, damaged and encrypted documents and
// of the input's own bytes, searches, zoom, rotation, page jumps with any number, mouse and key
// events on the page view, copy, full screen, added widgets), and any of the form's signals may
// be answered by opening another document or by deleting the form later.
#include "pdfviewform.h"
#include "testdata.h"
#include "testpdf.h"

#include <QApplication>
#include <QDataStream>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

// Fixed size for the shown form on the offscreen platform.
constexpr int kFormWidth = 400;
constexpr int kFormHeight = 300;
// Caps the operations per input, so a run ends however long the input is.
constexpr int kMaxOperations = 64;
// Time given to the worker's answers at a "wait" operation.
constexpr int kWaitMs = 5;

// Swallows all Qt log output, keeping the fuzzer's output quiet.
void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

// Stands in for the desktop's browser: a translation request must not start a program.
class UrlSink : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void open(const QUrl &) {}
};

struct Documents
{
    QByteArray drawing; // text, a web link, components with pads
    QByteArray encrypted;
};

const Documents &documents()
{
    // Built once and shared by every input: page one has two text lines and a web link, and page
    // two is turned by 90 degrees.
    static const Documents docs = [] {
        TestPdf pdf;
        TestPdf::Page &first = pdf.addPage(400, 300);
        first.texts.append({20, 250, "Hello world, U1 and R1"});
        first.texts.append({20, 230, "second line of text", 10, "Helvetica"});
        first.links.append({QRectF(20, 245, 60, 15), "https://example.org/"});
        TestPdf::Page &turned = pdf.addPage(300, 400);
        turned.rotate = 90;
        turned.texts.append({30, 200, "rotated hello"});
        QByteArray block;
        QDataStream stream(&block, QIODevice::WriteOnly);
        // Two entries are streamed: U1 with a rectangle and one pad named "1", then R1 with none.
        // withTrailer carries this block with the document bytes.
        stream << quint32(2) << qint32(0) << QByteArray("U1") << QRectF(200, 20, 60, 40)
               << qint32(1) << QByteArray("1") << QRectF(270, 20, 10, 10) << qint32(1)
               << QByteArray("R1") << QRectF(20, 150, 40, 20) << qint32(0);
        return Documents{TestPdf::withTrailer(pdf.toBytes(), block),
                         testDataBytes(QStringLiteral("encrypted.pdf"))};
    }();
    return docs;
}

// Names that match the drawing's components, a pad and its text, near misses, a case variant, a
// separator and the empty string.
const char *const kWords[] = {"Hello", "world", "U1",   "U1-1",  "R1",         "r1",
                              "-",     "",      "line", "U1-99", "hello world"};

// Reads the fuzz input front to back. Past the end every byte reads as zero, so an operation never
// fails for lack of input.
class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_pos >= m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // Big-endian: the bytes 01 02 03 04 give 0x01020304, and missing bytes count as zero.
    qint32 int32()
    {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return qint32(v);
    }
    QByteArray bytes(int count)
    {
        // Clamps the request to what is left; asking for 40 with 10 bytes left yields 10 and moves
        // to the end.
        const size_t n = qMin(size_t(count), m_size - qMin(m_pos, m_size));
        const QByteArray result(reinterpret_cast<const char *>(m_data + m_pos), int(n));
        m_pos += n;
        return result;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// What the host does when any of the form's signals arrives.
enum class Answer { Nothing, OpenDrawing, OpenDamaged, DeleteLater };

// Holds the form through a QPointer, so a deletion through deleteLater shows up as a null pointer.
class Session
{
public:
    Session() : m_form(new PdfViewForm)
    {
        m_form->resize(kFormWidth, kFormHeight);
        m_form->show();
        // Every connected signal is routed to answerSignal.
        const auto answer = [this] {
            answerSignal();
        };
        QObject::connect(m_form, &PdfViewForm::componentPadClicked, answer);
        QObject::connect(m_form, &PdfViewForm::componentPadSelected, answer);
        QObject::connect(m_form, &PdfViewForm::searchFinished, answer);
        QObject::connect(m_form, &PdfViewForm::linkClicked, answer);
        QObject::connect(m_form, &PdfViewForm::selectedTextChanged, answer);
        QObject::connect(m_form, &PdfViewForm::loadFinished, answer);
    }
    ~Session()
    {
        // Deletes the form if it still exists, then flushes deferred deletes so a pending
        // deleteLater runs before the next input.
        delete m_form.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // False once the form is gone.
    bool step(Input &in)
    {
        if (!m_form)
            return false;
        const Documents &docs = documents();
        // Values 0 to 18 pick an operation and 19 waits. Three of the twenty values lead to mouse
        // events.
        switch (in.byte() % 20) {
        case 0:
            m_form->loadFromMemory(docs.drawing);
            break;
        case 1:
            m_form->loadFromMemory(damaged(in));
            break;
        case 2:
            // The next byte picks which of the two passwords is offered.
            m_form->loadFromMemory(docs.encrypted, in.byte() % 2 ? QStringLiteral("secret")
                                                                 : QStringLiteral("wrong"));
            break;
        case 3:
            // Opens up to 1020 of the input's own following bytes as a document.
            m_form->loadFromMemory(in.bytes(in.byte() * 4));
            break;
        case 4:
            m_form->searchText(word(in));
            break;
        case 5:
            // Both word() calls each consume a byte; C++ leaves the order of argument evaluation
            // unspecified.
            m_form->searchPadName(word(in), word(in));
            break;
        case 6:
            in.byte() % 2 ? m_form->zoomIn() : m_form->zoomOut();
            break;
        case 7:
            in.byte() % 2 ? m_form->rotateLeft() : m_form->rotateRight();
            break;
        case 8:
            // Any 32-bit number is passed, including negative and far out-of-range pages.
            m_form->gotoPage(in.int32());
            break;
        case 9:
        case 10:
        case 11:
            mouse(in);
            break;
        case 12:
            key(in);
            break;
        case 13:
            m_form->copySelectionToclipboard();
            m_form->translateCurrentText();
            break;
        case 14:
            m_form->fullScreen();
            break;
        case 15: {
            // Side lengths run from 1 to 256 pixels.
            auto *label = new QLabel(QStringLiteral("host widget"));
            label->resize(in.byte() + 1, in.byte() + 1);
            m_form->addWidget(label);
            break;
        }
        case 16:
            // The chosen answer applies to the next signal only, because answerSignal resets it.
            m_answer = Answer(in.byte() % 4);
            break;
        case 17:
            in.byte() % 2 ? m_form->nextPage() : m_form->prevPage();
            m_form->centerOnPagePos(in.int32(), QPointF());
            break;
        case 18:
            m_form->setSearchResultTooltip(word(in));
            m_form->addWaterText(word(in));
            m_form->setZoomEnabled(in.byte() % 2);
            break;
        default:
            wait();
            break;
        }
        // A DeleteLater answer takes effect only when events are processed, so the form can
        // survive this call.
        return !m_form.isNull();
    }

    void wait()
    {
        // Processes events for at least kWaitMs so queued worker answers and deferred work can
        // run.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, kWaitMs);
    }

private:
    static QString word(Input &in)
    {
        return QString::fromLatin1(kWords[in.byte() % (sizeof(kWords) / sizeof(kWords[0]))]);
    }

    static QByteArray damaged(Input &in)
    {
        // Works on a copy. The loop runs byte % 8 + 1 times, so a byte of 3 overwrites four
        // positions.
        QByteArray bytes = documents().drawing;
        for (int n = in.byte() % 8; n >= 0; --n) {
            // The unsigned cast keeps the index non-negative before the modulo.
            const int at = int((quint32(in.int32()) % quint32(bytes.size())));
            bytes[at] = char(in.byte());
        }
        return in.byte() % 2 ? bytes : bytes.left(in.int32() % bytes.size());
    }

    void answerSignal()
    {
        // Reset before acting, so a signal emitted during the answer's own load finds Nothing and
        // does not answer again.
        const Answer answer = std::exchange(m_answer, Answer::Nothing);
        switch (answer) {
        case Answer::OpenDrawing:
            m_form->loadFromMemory(documents().drawing);
            break;
        case Answer::OpenDamaged:
            m_form->loadFromMemory(documents().drawing.left(documents().drawing.size() / 2));
            break;
        case Answer::DeleteLater:
            // Deferred, because this runs inside one of the form's signal emissions.
            m_form->deleteLater();
            break;
        case Answer::Nothing:
            break;
        }
    }

    QWidget *viewport() const
    {
        // Found by object name; null when the form has no such view.
        auto *view = m_form->findChild<QGraphicsView *>(QStringLiteral("pdfGraphicsView"));
        return view ? view->viewport() : nullptr;
    }

    void mouse(Input &in)
    {
        QWidget *target = viewport();
        if (!target)
            return;
        static const QEvent::Type kTypes[] = {QEvent::MouseMove, QEvent::MouseButtonPress,
                                              QEvent::MouseButtonRelease,
                                              QEvent::MouseButtonDblClick};
        static const Qt::MouseButton kButtons[] = {Qt::LeftButton, Qt::RightButton,
                                                   Qt::MiddleButton};
        const QEvent::Type type = kTypes[in.byte() % 4];
        const Qt::MouseButton button =
            type == QEvent::MouseMove ? Qt::NoButton : kButtons[in.byte() % 3];
        // A release reports no held buttons; other events hold the chosen button or nothing.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease
                                             ? Qt::NoButton
                                             : Qt::MouseButtons(in.byte() % 2 ? button : 0);
        const Qt::KeyboardModifiers modifiers(in.byte() % 2 ? Qt::ShiftModifier : 0);
        // Bytes 0 to 255 map across the viewport; 255 lands on the far edge.
        const QPoint pos(in.byte() * target->width() / 255, in.byte() * target->height() / 255);
        QMouseEvent event(type, pos, target->mapToGlobal(pos), button, buttons, modifiers);
        QCoreApplication::sendEvent(target, &event);
    }

    void key(Input &in)
    {
        struct Key
        {
            int key;
            Qt::KeyboardModifiers modifiers;
        };
        static const Key kKeys[] = {{Qt::Key_C, Qt::ControlModifier},
                                    {Qt::Key_Escape, Qt::NoModifier},
                                    {Qt::Key_Comma, Qt::NoModifier},
                                    {Qt::Key_Period, Qt::NoModifier},
                                    {Qt::Key_Plus, Qt::KeypadModifier},
                                    {Qt::Key_Minus, Qt::KeypadModifier},
                                    {Qt::Key_Asterisk, Qt::KeypadModifier},
                                    {Qt::Key_Slash, Qt::KeypadModifier},
                                    {Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier},
                                    {Qt::Key_Return, Qt::NoModifier}};
        const Key &k = kKeys[in.byte() % (sizeof(kKeys) / sizeof(kKeys[0]))];
        // Half the time the viewport receives the key, otherwise the focus widget, with the form
        // as fallback.
        QWidget *target = in.byte() % 2 ? viewport() : QApplication::focusWidget();
        if (!target)
            target = m_form;
        // Only the press is sent, never a release.
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
        QCoreApplication::sendEvent(target, &press);
    }

    QPointer<PdfViewForm> m_form;
    Answer m_answer = Answer::Nothing;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler(dropMessages);
    // An environment that already names a platform is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: libFuzzer leaves by exit(), and an application object torn down among
    // the static destructors would outlive parts of Qt it needs.
    static QApplication *app = new QApplication(*argc, *argv);
    Q_UNUSED(app)
    static UrlSink sink;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "open");
    // Builds the shared documents before the first input arrives.
    documents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    // A fresh form for each input, so no state carries over between runs.
    Session session;
    for (int i = 0; i < kMaxOperations && !in.atEnd(); ++i) {
        if (!session.step(in))
            break;
    }
    // Lets work still pending from the last operations run before the session deletes the form.
    session.wait();
    return 0;
}

#include "fuzz_form.moc"
