// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfviewform.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Where the build put the compiled translations, as a host finds them installed.
const QString kTranslationsDir = QStringLiteral(PDFVIEW_TRANSLATIONS_BUILD_DIR);
// The base name handed to QTranslator::load with the English locale and the "_" prefix, so the
// loader looks in kTranslationsDir for files named from this base, "_" and the English language
// codes, with the default ".qm" suffix.
const QString kTranslationName = QStringLiteral(PDFVIEW_TRANSLATION_NAME);

// What lupdate finds in the library's sources: every text a user may see.
QList<QPair<QString, QString>> sourceTexts(const QString &tsFile)
{
    // Returns an empty list when the .ts file cannot be opened, so the caller's size check fails
    // instead of passing with nothing checked.
    QList<QPair<QString, QString>> texts;
    QFile file(tsFile);
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    QXmlStreamReader xml(&file);
    QString context;
    // In a .ts file each context's <name> comes before its <message> entries, so the last name
    // read is the context of every <source> that follows it.
    while (!xml.atEnd()) {
        // Only start tags matter here; readElementText then reads on to the matching end tag, so
        // the text inside is never visited again.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            texts.append({context, xml.readElementText()});
    }
    return texts;
}

} // namespace

// Checks that a translator installed by the host before the form is built supplies the form's
// labels and tooltips, and that the English .qm has an entry for every text lupdate finds in the
// sources.
class tst_PdfViewFormTranslation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void hostTranslationSetsLabels_data();
    void hostTranslationSetsLabels();
    void everySourceTextIsTranslated();

private:
    // Loaded once in initTestCase and shared by all tests; hostTranslationSetsLabels installs it
    // for each row and cleanup removes it again.
    QTranslator m_english;
};

// Fails the whole run, printing the directory searched, when no English .qm is found, since every
// test below depends on this translator.
void tst_PdfViewFormTranslation::initTestCase()
{
    QVERIFY2(m_english.load(QLocale(QLocale::English), kTranslationName, QStringLiteral("_"),
                            kTranslationsDir),
             qPrintable(kTranslationsDir));
}

void tst_PdfViewFormTranslation::cleanup()
{
    // Runs after each test function and each data row, so the translator installed for one row is
    // gone before the next starts.
    QCoreApplication::removeTranslator(&m_english);
}

void tst_PdfViewFormTranslation::hostTranslationSetsLabels_data()
{
    // Each row gives a child's object name, the property to read, the text the English translation
    // yields, and the text after setToolbarLanguageToEnglish; for "zoom out tip" these are "Zoom
    // out" and "ZoomOut".
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("translated");
    // After setToolbarLanguageToEnglish, which keeps its own fixed words.
    QTest::addColumn<QString>("fixedEnglish");

    // Byte arrays because QObject::property takes the property name as a const char pointer.
    const QByteArray text("text"), toolTip("toolTip");
    QTest::newRow("page label") << "lblPageNumber" << text << "Page"
                                << "PageNumber";
    QTest::newRow("search label") << "lblSearch" << text << "Search"
                                  << "Search:";
    QTest::newRow("panel label") << "lblNav" << text << "Navigation"
                                 << "Navigation bar";
    QTest::newRow("zoom out") << "actZoomOut" << text << "Zoom out"
                              << "Zoom out";
    QTest::newRow("zoom out tip") << "actZoomOut" << toolTip << "Zoom out"
                                  << "ZoomOut";
    QTest::newRow("zoom in tip") << "actZoomIn" << toolTip << "Zoom in"
                                 << "ZoomIn";
    QTest::newRow("fit width tip with its key") << "actFitWidth" << toolTip << "Fit width (Ctrl+0)"
                                                << "FitWidth (Ctrl+0)";
    QTest::newRow("fit page tip") << "actFitPage" << toolTip << "Fit page"
                                  << "FitPage";
    QTest::newRow("previous page tip") << "actPrevPage" << toolTip << "Previous page"
                                       << "PrevPage";
    QTest::newRow("rotate left tip") << "actionRotateLeft" << toolTip << "Rotate left"
                                     << "RotateLeft";
    QTest::newRow("rotate right") << "actionRotateRight" << text << "Rotate right"
                                  << "Rotate right";
    QTest::newRow("full screen tip") << "actionFullScreen" << toolTip << "Full screen"
                                     << "FullScreen";
    QTest::newRow("search tip with its key") << "actSearch" << toolTip << "Search (Ctrl+F)"
                                             << "Search (Ctrl+F)";
    QTest::newRow("next result tip with its key")
        << "actNextResult" << toolTip << "Next result (F3)"
        << "NextResult (F3)";
    QTest::newRow("previous result tip with its key")
        << "actPrevResult" << toolTip << "Previous result (Shift+F3)"
        << "PrevResult (Shift+F3)";
    QTest::newRow("outline tip") << "actOutline" << toolTip << "Outline"
                                 << "Outline";
    QTest::newRow("search option") << "actMatchCase" << text << "Match case"
                                   << "Match case";
}

void tst_PdfViewFormTranslation::hostTranslationSetsLabels()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QString, translated);
    QFETCH(QString, fixedEnglish);

    // A host installs its translators before it makes its windows.
    QCoreApplication::installTranslator(&m_english);
    // Built after the install, so the form's texts are looked up through the translator while it
    // is constructed.
    PdfViewForm form;
    QObject *child = form.findChild<QObject *>(object);
    QVERIFY(child);
    // Read through the property system, so QLabel text and QAction text or toolTip are all reached
    // by name alone.
    QCOMPARE(child->property(property.constData()).toString(), translated);

    form.setToolbarLanguageToEnglish();
    QCOMPARE(child->property(property.constData()).toString(), fixedEnglish);
}

// Runs lupdate over the library's source folders into a temporary .ts, then asks the English
// translator for each text found; an empty answer means the .qm has no entry for that context and
// source.
void tst_PdfViewFormTranslation::everySourceTextIsTranslated()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tsFile = dir.filePath(QStringLiteral("found_en.ts"));
    QProcess lupdate;
    // The folder names given to lupdate are relative to this working directory.
    lupdate.setWorkingDirectory(QStringLiteral(PDFVIEW_SOURCE_DIR));
    lupdate.start(QStringLiteral(PDFVIEW_LUPDATE),
                  {QStringLiteral("widget"), QStringLiteral("view"), QStringLiteral("engine"),
                   QStringLiteral("api"), QStringLiteral("-extensions"), QStringLiteral("cpp,h,ui"),
                   QStringLiteral("-silent"), QStringLiteral("-ts"), tsFile});
    // False when the process does not start or does not end within the default wait; the exit code
    // is checked separately.
    QVERIFY(lupdate.waitForFinished());
    QCOMPARE(lupdate.exitCode(), 0);

    const QList<QPair<QString, QString>> texts = sourceTexts(tsFile);
    // The form's texts at least.
    QVERIFY(texts.size() > 20);
    QStringList missing;
    for (const auto &[context, source] : texts) {
        // translate returns an empty string when no entry matches, so a message whose translation
        // is empty also counts as missing.
        if (m_english.translate(context.toUtf8().constData(), source.toUtf8().constData())
                .isEmpty())
            missing.append(context + QStringLiteral(": ") + source);
    }
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("untranslated: ") + missing.join(QStringLiteral("; "))));
}

// QTEST_MAIN creates the application object that installTranslator and removeTranslator act on.
QTEST_MAIN(tst_PdfViewFormTranslation)

#include "tst_pdfviewformtranslation.moc"
