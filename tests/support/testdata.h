// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef TESTDATA_H
#define TESTDATA_H

#include <QByteArray>
#include <QString>

// Path of a committed fixture under tests/data.
QString testDataPath(const QString &name);

// Bytes of a committed fixture; fails the running test when it cannot be read.
QByteArray testDataBytes(const QString &name);

#endif // TESTDATA_H
