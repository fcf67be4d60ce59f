#include "signal/WorkVector.h"

#include <algorithm>
#include <utility>

namespace {

// What a thread keeps: a few vectors, none above 64 MB.
constexpr std::size_t kKeptVectors = 8;
constexpr std::size_t kKeptElementsMax = std::size_t(1) << 23;

std::vector<std::vector<double>> &Pool()
{
    thread_local std::vector<std::vector<double>> pool;
    return pool;
}

}  // namespace

TWorkVector::TWorkVector(std::size_t n)
{
    std::vector<std::vector<double>> &pool = Pool();
    // The shortest kept vector that holds n, else the longest (it grows).
    auto best = pool.end();
    for (auto it = pool.begin(); it != pool.end(); ++it) {
        if (best == pool.end())
            best = it;
        else if (it->size() >= n ? best->size() < n || it->size() < best->size() : best->size() < n && it->size() > best->size())
            best = it;
    }
    if (best != pool.end()) {
        v_ = std::move(*best);
        pool.erase(best);
    }
    // Shrinking writes nothing; only growth writes zeros.
    v_.resize(n);
}

TWorkVector::TWorkVector(std::size_t n, double fill) : TWorkVector(n) { std::fill(v_.begin(), v_.end(), fill); }

TWorkVector::~TWorkVector()
{
    if (v_.empty() || v_.capacity() > kKeptElementsMax)
        return;
    std::vector<std::vector<double>> &pool = Pool();
    if (pool.size() < kKeptVectors)
        pool.push_back(std::move(v_));
}
