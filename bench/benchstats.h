// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef BENCHSTATS_H
#define BENCHSTATS_H

#include <QVector>

#include <algorithm>

// The two figures every benchmark table reports per series.
inline double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

inline double minimum(const QVector<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

#endif // BENCHSTATS_H
