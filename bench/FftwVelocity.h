#pragma once
// The velocity spectrum of an acceleration time signal by the integration-first steps, written
// plainly around an FFTW r2c plan: the outside reference of the conversion benchmarks. Mean
// removal, trapezoid integration, mean removal, the ten-round spline baseline of two segments (a
// natural cubic spline of our own making through the segment levels), Hamming window over the
// first power of two of samples, transform, amplitudes and phases.
#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <numbers>
#include <vector>

// The IntBpf steps without our code: plain loops, a natural cubic spline of our own making, FFTW.
// The integration and the baseline take all n samples; the transform takes the first f of them,
// f the largest power of two not above n, and its line 0 (the constant) is left out.
class TFftwIntBpf {
public:
    TFftwIntBpf(const double *samples, int n, double dx) : n_(n), dx_(dx), x_(samples, samples + n)
    {
        f_ = 1;
        while (2 * f_ <= n_ - n_ % 2)
            f_ *= 2;
        v_.resize(size_t(n_));
        base_.resize(size_t(n_));
        window_.resize(size_t(f_));
        for (int i = 0; i < f_; ++i)
            window_[size_t(i)] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (f_ - 1));
        in_ = fftw_alloc_real(size_t(f_));
        out_ = fftw_alloc_complex(size_t(f_ / 2 + 1));
        plan_ = fftw_plan_dft_r2c_1d(f_, in_, out_, FFTW_MEASURE);
        lines_ = int(std::lround(f_ / 2.56));
        amplitude_.resize(size_t(lines_));
        phase_.resize(size_t(lines_));
    }
    ~TFftwIntBpf()
    {
        fftw_destroy_plan(plan_);
        fftw_free(in_);
        fftw_free(out_);
    }
    void Run()
    {
        double mean = 0;
        for (double a : x_)
            mean += a;
        mean /= n_;
        double sum = 0;
        v_[0] = 0;
        for (int k = 1; k < n_; ++k) {
            sum += ((x_[size_t(k)] - mean) + (x_[size_t(k - 1)] - mean)) / 2 * dx_ * 1000;
            v_[size_t(k)] = sum;
        }
        mean = 0;
        for (double a : v_)
            mean += a;
        mean /= n_;
        for (double &a : v_)
            a -= mean;
        Baseline(2);
        for (int i = 0; i < f_; ++i)
            in_[i] = (v_[size_t(i)] - base_[size_t(i)]) * window_[size_t(i)];
        fftw_execute(plan_);
        amplitude_[0] = phase_[0] = 0;
        for (int l = 1; l < lines_; ++l) {
            const double re = out_[l][0], im = out_[l][1];
            amplitude_[size_t(l)] = std::sqrt(re * re + im * im) * 2 / f_ * 1.8;
            phase_[size_t(l)] = std::fmod(std::atan2(im, re) * 180 / std::numbers::pi + 450, 360);
        }
    }
    // Replaces the samples (of the same length).
    void SetSamples(const double *samples) { std::copy(samples, samples + n_, x_.begin()); }
    // The RMS of the velocity lines from lo to hi Hz (both included), as an RMS meter reads a spectrum.
    double Rms(double lo, double hi) const
    {
        const double df = 1 / (dx_ * f_);
        double sum = 0;
        for (int l = 0; l < lines_; ++l)
            if (l * df >= lo && l * df <= hi)
                sum += amplitude_[size_t(l)] * amplitude_[size_t(l)];
        return std::sqrt(sum / 2);
    }
    const std::vector<double> &Amplitudes() const { return amplitude_; }
    // The line spacing, Hz.
    double LineStep() const { return 1 / (dx_ * f_); }

private:
    // The spline's values at the sample positions first..last (positions count from 1) into z,
    // each interval's cubic made once.
    static void SplineValues(const std::vector<double> &X, const std::vector<double> &Y, const std::vector<double> &M, int nodes, int first,
                             int last, double *z)
    {
        int piece = 0;
        for (int t = first; t <= last;) {
            while (piece < nodes - 2 && X[size_t(piece + 1)] <= t)
                ++piece;
            const double x0 = X[size_t(piece)], h = X[size_t(piece + 1)] - x0;
            const double y0 = Y[size_t(piece)], m0 = M[size_t(piece)], m1 = M[size_t(piece + 1)];
            const double b = (Y[size_t(piece + 1)] - y0) / h - h * (2 * m0 + m1) / 6, cc = m0 / 2, dd = (m1 - m0) / (6 * h);
            const int end = piece < nodes - 2 ? std::min(last + 1, int(std::ceil(X[size_t(piece + 1)]))) : last + 1;
            for (; t < end; ++t) {
                const double u = t - x0;
                z[t - first] = y0 + u * (b + u * (cc + u * dd));
            }
        }
    }

    // Ten rounds of a natural cubic spline through the segment levels, sample positions counted
    // from 1: a segment's starting level is the trapezoid sum of its samples over its length, the
    // nodes sit at (s - 1) * size + size / 2 and beyond both ends (-n, 2n). After each of the
    // first nine rounds a segment's level is rescaled by sqrt 2 * level * starting level / b,
    // b the sum over the segment's positions 2..size of z(t) + z(t - 1) / 2, over its length.
    // The tenth round's spline is the baseline.
    void Baseline(int p)
    {
        const int size = n_ / p, nodes = p + 2;
        const size_t k = static_cast<size_t>(nodes), segments = static_cast<size_t>(p);
        std::vector<double> X(k), Y(k), M(k), m(segments), g(segments), c(k), d(k);
        for (int s = 0; s < p; ++s) {
            double sum = 0;
            const double *y = v_.data() + size_t(s) * size_t(size);
            for (int u = 1; u < size; ++u)
                sum += (y[u - 1] + y[u]) / 2;
            m[size_t(s)] = g[size_t(s)] = sum / size;
        }
        for (int round = 0; round < 10; ++round) {
            X[0] = -n_;
            Y[0] = m[0];
            for (int s = 0; s < p; ++s) {
                X[size_t(s + 1)] = s * size + size / 2;
                Y[size_t(s + 1)] = m[size_t(s)];
            }
            X[size_t(nodes - 1)] = 2.0 * n_;
            Y[size_t(nodes - 1)] = m[size_t(p - 1)];
            // Second derivatives, zero at both ends: the tridiagonal system by elimination.
            M[0] = M[size_t(nodes - 1)] = 0;
            c[0] = d[0] = 0;
            for (int i = 1; i < nodes - 1; ++i) {
                const double h0 = X[size_t(i)] - X[size_t(i - 1)], h1 = X[size_t(i + 1)] - X[size_t(i)];
                const double rhs = 6 * ((Y[size_t(i + 1)] - Y[size_t(i)]) / h1 - (Y[size_t(i)] - Y[size_t(i - 1)]) / h0);
                const double den = 2 * (h0 + h1) - h0 * c[size_t(i - 1)];
                c[size_t(i)] = h1 / den;
                d[size_t(i)] = (rhs - h0 * d[size_t(i - 1)]) / den;
            }
            for (int i = nodes - 2; i >= 1; --i)
                M[size_t(i)] = d[size_t(i)] - c[size_t(i)] * M[size_t(i + 1)];
            if (round == 9) {
                SplineValues(X, Y, M, nodes, 1, n_, base_.data());
                break;
            }
            for (int s = 0; s < p; ++s) {
                const int first = s * size + 1;
                double *z = base_.data();
                SplineValues(X, Y, M, nodes, first, first + size - 1, z);
                double sum = 0;
                for (int u = 1; u < size; ++u)
                    sum += z[u] + z[u - 1] / 2;
                double b = sum / size;
                if (b == 0)
                    b = 1;
                m[size_t(s)] = std::sqrt(2.0) * m[size_t(s)] * g[size_t(s)] / b;
            }
        }
    }

    int n_, f_ = 1;
    double dx_;
    std::vector<double> x_, v_, base_, window_, amplitude_, phase_;
    double *in_ = nullptr;
    fftw_complex *out_ = nullptr;
    fftw_plan plan_;
    int lines_ = 0;
};
