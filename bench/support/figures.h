#pragma once
// The figures every benchmark takes: the median of its rounds and the
// milliseconds one round takes.

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace qorvel::bench {

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F> double Ms(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

} // namespace qorvel::bench
