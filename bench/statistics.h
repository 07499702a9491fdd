// SPDX-License-Identifier: MIT
#pragma once

#include <QVector>

#include <algorithm>
#include <cmath>

// Order statistics of a set of timings; 0 for an empty set.
namespace statistics {

// The nearest-rank percentile: the smallest value with at least p percent
// of the values at or below it.
inline double percentile(QVector<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int rank = std::max(1, int(std::ceil(p / 100.0 * values.size())));
    return values[rank - 1];
}

inline double median(const QVector<double> &values)
{
    if (values.isEmpty())
        return 0;
    QVector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const int n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

inline double maximum(const QVector<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

inline double minimum(const QVector<double> &values)
{
    return values.isEmpty() ? 0 : *std::min_element(values.begin(), values.end());
}

} // namespace statistics
