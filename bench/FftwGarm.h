#pragma once
// The harmonic spectrum of a velocity time signal, written plainly around an FFTW r2c plan: the
// outside reference of the diagnosis Init. The samples are decoded here from the stored
// little-endian 16-bit codes and their scale; Hamming window over the first power of two of
// samples, transform, amplitudes (x 2 / f x 1.8, line 0 left out) and phases of f / 2.56 lines,
// then the scan of the amplitude curve for its peaks at a threshold of 4 % of 1.5 x the RMS
// velocity (raised by 4 % while more than 128 peaks are found, up to 88 %), each peak refined
// between its monotone flanks by bisection on the Lagrange polynomial through up to six lines,
// with the area under the curve from the peak's rise to its fall.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fftw3.h>
#include <numbers>
#include <vector>

struct TFftwPeak {
    double Freq = 0, Ampl = 0, Phase = 0, Area = 0;
};

class TFftwGarm {
public:
    explicit TFftwGarm(int n)
    {
        n -= n % 2;
        f_ = 1;
        while (2 * f_ <= n)
            f_ *= 2;
        lines_ = int(std::nearbyint(f_ / 2.56));
        window_.resize(std::size_t(f_));
        for (int j = 0; j < f_; ++j)
            window_[std::size_t(j)] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * j / (f_ - 1));
        in_ = fftw_alloc_real(std::size_t(f_));
        out_ = fftw_alloc_complex(std::size_t(f_ / 2 + 1));
        plan_ = fftw_plan_dft_r2c_1d(f_, in_, out_, FFTW_MEASURE);
        amp_.assign(std::size_t(lines_) + 2, 0.0);
        phase_.assign(std::size_t(lines_) + 2, 0.0);
    }
    ~TFftwGarm()
    {
        fftw_destroy_plan(plan_);
        fftw_free(in_);
        fftw_free(out_);
    }
    TFftwGarm(const TFftwGarm &) = delete;
    TFftwGarm &operator=(const TFftwGarm &) = delete;

    // The peaks of the velocity spectrum of the little-endian 16-bit codes at `codes` (at least
    // the transform's length), each code times scale a sample, taken every dx seconds, whose RMS
    // velocity is rms.
    void Run(const char *codes, double scale, double dx, double rms)
    {
        for (int j = 0; j < f_; ++j) {
            const auto lo = std::uint8_t(codes[2 * j]), hi = std::uint8_t(codes[2 * j + 1]);
            const auto c = std::int16_t(std::uint16_t(lo | (hi << 8)));
            in_[j] = window_[std::size_t(j)] * (c * scale);
        }
        fftw_execute(plan_);
        // amp_[i], phase_[i]: line i - 1 (1-based, as the scan counts), amp_[lines + 1] = 0.
        double largest = 0;
        amp_[1] = phase_[1] = 0;
        for (int l = 1; l < lines_; ++l) {
            // The phase as the lag of the line's sine: the conjugate of FFTW's negative kernel.
            const double re = out_[l][0], im = -out_[l][1];
            amp_[std::size_t(l) + 1] = std::sqrt(re * re + im * im) * 2 / f_ * 1.8;
            double lag = std::atan2(re, im) * (180 / std::numbers::pi);
            if (lag < 0)
                lag += 360;
            phase_[std::size_t(l) + 1] = 360 - lag;
            largest = std::max(largest, amp_[std::size_t(l) + 1]);
        }
        step_ = 1 / (dx * f_);
        const double level = rms > 0 ? 1.5 * rms : largest;
        for (int percent = 4;; percent += 4)
            if (Scan(percent * level / 100) || percent + 4 > 90)
                break;
    }
    int Length() const { return f_; }
    const std::vector<TFftwPeak> &Peaks() const { return peaks_; }
    double TotalArea() const { return total_; }
    double LineStep() const { return step_; }

private:
    static constexpr int kLimit = 128;

    double X(int i) const { return (i - 1) * step_; }

    // The value at x of the polynomial through k lines from line first on.
    double Lagrange(int k, int first, double x) const
    {
        const double u = (x - X(first)) / step_;
        double sum = 0;
        for (int j = 0; j < k; ++j) {
            double w = 1;
            for (int m = 0; m < k; ++m)
                if (m != j)
                    w *= (u - m) / double(j - m);
            sum += amp_[std::size_t(first + j)] * w;
        }
        return sum;
    }

    // Moves the peak at line q to the top of the curve between its flanks, when both rise to it.
    void Refine(int q, TFftwPeak &peak) const
    {
        const int n = lines_;
        const std::vector<double> &y = amp_;
        const bool right = q + 1 <= n;
        if (q < 2 || !(y[std::size_t(q - 1)] > y[std::size_t(q)] / 2 || (right && y[std::size_t(q + 1)] > y[std::size_t(q)] / 2)))
            return;
        int up = y[std::size_t(q)] > y[std::size_t(q - 1)] ? 1 : 0;
        int down = right && y[std::size_t(q + 1)] < y[std::size_t(q)] ? 1 : 0;
        // Further flank lines while each rise is positive and no smaller than the one after it.
        for (int i = q - 1; i - 1 >= 1; --i) {
            const double rise = y[std::size_t(i)] - y[std::size_t(i - 1)];
            if (!(rise > 0 && rise >= y[std::size_t(i + 1)] - y[std::size_t(i)]))
                break;
            ++up;
        }
        for (int i = q + 1; i + 1 <= n; ++i) {
            const double fall = y[std::size_t(i)] - y[std::size_t(i + 1)];
            if (!(fall > 0 && fall >= y[std::size_t(i - 1)] - y[std::size_t(i)]))
                break;
            ++down;
        }
        if (up == 0 || down == 0 || up + down < 2)
            return;
        while (up + down > 5)
            (up > down ? up : down) -= 1;
        const int first = q - up, k = up + down + 1;
        double a = X(q), ya = y[std::size_t(q)], b = 0, yb = 0;
        if (y[std::size_t(q + 1)] >= y[std::size_t(q - 1)]) {
            b = X(q + 1);
            yb = y[std::size_t(q + 1)];
        } else {
            b = X(q);
            yb = y[std::size_t(q)];
            a = X(q - 1);
            ya = y[std::size_t(q - 1)];
        }
        bool moved = false;
        double v = peak.Ampl;
        while (std::fabs(b - a) > 0.0002) {
            const double mid = a + (b - a) / 2;
            v = Lagrange(k, first, mid);
            if (ya >= yb) {
                b = mid;
                yb = v;
            } else {
                a = mid;
                ya = v;
            }
            moved = true;
        }
        if (moved) {
            peak.Freq = a + (b - a) / 2;
            peak.Ampl = v;
        }
    }

    // The peaks above thr; false when the list reached its limit.
    bool Scan(double thr)
    {
        const int n = lines_;
        const std::vector<double> &y = amp_;
        peaks_.clear();
        total_ = 0;
        if (n < 2)
            return true;
        enum { Below, Falling, Rising } state = y[2] >= y[1] ? Rising : Falling;
        int at = 0;
        double area = 0;
        TFftwPeak found;
        auto mark = [&](int i) {
            at = i;
            found = {X(i), y[std::size_t(i)], phase_[std::size_t(i)], 0};
        };
        auto emit = [&] {
            TFftwPeak peak = found;
            Refine(at, peak);
            peak.Area = area;
            peaks_.push_back(peak);
            total_ += area;
            return int(peaks_.size()) < kLimit;
        };
        if (state == Falling)
            mark(1);
        if (y[1] < thr)
            state = Below;
        for (int i = 2; i <= n; ++i) {
            const double d = y[std::size_t(i)] - y[std::size_t(i - 1)];
            const double strip = std::min(y[std::size_t(i - 1)], y[std::size_t(i)]) * step_ + std::fabs(d) * step_ / 2;
            if (state == Below) {
                if (d > 0 && y[std::size_t(i)] > thr) {
                    state = Rising;
                    area = 0;
                }
            } else if (state == Rising) {
                if (d < 0 || y[std::size_t(i)] < thr) {
                    mark(i - 1);
                    state = Falling;
                    if (i == n) {
                        area += strip;
                        return emit();
                    }
                }
            } else if (d > 0 || y[std::size_t(i)] < thr || i == n) {
                if (!emit())
                    return false;
                if (y[std::size_t(i)] <= thr) {
                    state = Below;
                } else {
                    state = Rising;
                    area = 0;
                }
            }
            area += strip;
        }
        return true;
    }

    int f_ = 1, lines_ = 0;
    double step_ = 0, total_ = 0;
    std::vector<double> window_, amp_, phase_;
    std::vector<TFftwPeak> peaks_;
    double *in_ = nullptr;
    fftw_complex *out_ = nullptr;
    fftw_plan plan_;
};
