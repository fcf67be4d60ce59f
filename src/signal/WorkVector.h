#pragma once
// Long work vectors of doubles lent by the calling thread and given back when the borrower ends,
// so that the envelope and the bearing diagnosis keep their megabytes between calls: touching
// the pages of a fresh block costs more than the computation that fills it. A borrower started
// meanwhile (from pumped events, say) finds the vectors in use and gets its own.
#include <cstddef>
#include <vector>

class TWorkVector {
public:
    // n elements of unspecified value: the caller writes them all before reading.
    explicit TWorkVector(std::size_t n);
    // n elements, every one fill.
    TWorkVector(std::size_t n, double fill);
    ~TWorkVector();
    TWorkVector(const TWorkVector &) = delete;
    TWorkVector &operator=(const TWorkVector &) = delete;

    double *data() { return v_.data(); }
    std::size_t size() const { return v_.size(); }
    double &operator[](std::size_t i) { return v_[i]; }
    double *begin() { return v_.data(); }
    double *end() { return v_.data() + v_.size(); }

private:
    std::vector<double> v_;
};
