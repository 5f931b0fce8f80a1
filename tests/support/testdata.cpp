// SPDX-License-Identifier: AGPL-3.0-or-later
#include "testdata.h"

#include <QFile>
#include <QtGlobal>

QString testDataPath(const QString &name)
{
    // The PDFVIEW_TEST_DATA environment variable, when set, overrides the directory built in at
    // compile time; the name is appended after a slash.
    return qEnvironmentVariable("PDFVIEW_TEST_DATA", QStringLiteral(PDFVIEW_TEST_DATA_DIR)) +
           QLatin1Char('/') + name;
}

QByteArray testDataBytes(const QString &name)
{
    QFile file(testDataPath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read test fixture %s", qPrintable(file.fileName()));
    return file.readAll();
}
