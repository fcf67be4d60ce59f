#pragma once
// The envelope of a sampled signal for bearing diagnosis and for the conversion engine's
// envelope step: the signal is band-passed by zeroing spectrum lines, turned into its analytic
// signal, and its magnitude with the mean removed is the envelope.
#include <cstdint>

// Name of the envelope parameters dialog request. Answers on OK: "chbAuto" (bool, automatic
// band), "cbMinFrec" and "eMaxFrec" (texts of the lower and upper band edge in Hz).
inline constexpr const char *kOgibDlgName = "OgibDlg";

// Envelope of count samples from samples[offset] into envelope[offset..offset+count-1].
// bandLow 0 selects the band automatically (1800 Hz to the top of the usable spectrum);
// a negative edge asks the user through the envelope parameters dialog, or, while no such
// dialog is registered, takes the automatic band. method and maxEnvFreq are accepted and not
// used. False (envelope untouched) when the user cancels, the input is unusable (count < 1,
// dt not positive) or anything fails inside; count and dt are never changed.
bool ComputeOgib(const double *samples, double *envelope, std::int16_t offset, std::int32_t &count, double dt,
                 std::int16_t method, std::int16_t bandLow, std::int16_t bandHigh, std::int16_t maxEnvFreq);

// The computation behind ComputeOgib, with its arguments in the order the diagnosis uses.
bool BuildEnvelope(const double *x, double *envelope, std::int16_t offset, std::int16_t maxFreqOgib, std::int16_t bandHigh,
                   std::int16_t bandLow, std::int16_t method, double dt, std::int32_t n);

// In-place transform of re + i*im over the largest power of two N' not above n;
// elements from N' on are left alone. mode 10: forward, kernel e^(+2*pi*i*j*k/N'); -10: the
// inverse kernel; 1: forward with a Hamming window before and the window's amplitude
// correction 1.8519 after. No mode divides by N'. The window stays responsive meanwhile.
void BearingFft(double *re, double *im, std::int32_t n, std::int32_t mode);

// Progress of BearingFft while a diagnosis shows it: called with the share of the transform just
// done, the calls of one transform adding up to 10 (a few calls as its blocks of work finish).
// Null while nobody watches.
using TBearingFftProgress = void (*)(double amount);
extern TBearingFftProgress BearingFftProgress;

// The same transform for any length n >= 1 over all n elements (sign +1 forward, -1 inverse,
// unscaled): the power-of-two transform itself for such lengths, the chirp-z form of it for
// the others, so that every frequency line of an n-sample spectrum is a true line.
void EnvelopeDft(double *re, double *im, std::int32_t n, int sign);
