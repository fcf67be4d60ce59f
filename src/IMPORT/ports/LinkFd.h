#pragma once
// Waiting on a descriptor without spinning: the thread sleeps in poll() in slices of at most
// kLinkPumpSliceMs, runs the event loop between slices (so a stop button can be pressed) and
// tests the user's stop byte.
#include <QByteArray>
#include <cstdint>
#include <termios.h>

constexpr int kLinkPumpSliceMs = 20;

enum TLinkWait { lwReady, lwTimeOut, lwStopped, lwError };

// pump false leaves the event loop alone (a caller that must not reenter the queue).
TLinkWait LinkWaitFd(int fd, short events, int timeoutMs, bool pump = true);

// The termios speed of a rate in bits per second; B9600 for a rate termios has no speed for.
speed_t LinkTermiosSpeed(int bitsPerSecond);

// Bytes that arrived on a descriptor and were not yet taken.
class TLinkFdInput {
public:
    void Attach(int fd) { fd_ = fd; pending_.clear(); eof_ = false; error_ = 0; }
    // Reads what the descriptor has now without blocking. False on end of stream or error.
    bool Fill();
    // Waits until count bytes are there, timeoutMs pass, the stream ends or the user stops.
    TLinkWait WaitFor(int count, int timeoutMs);
    int Available() const { return int(pending_.size()); }
    // Takes up to count bytes into buffer; the number taken.
    int Take(std::uint8_t *buffer, int count);
    void Drop();
    bool AtEnd() const { return eof_; }
    // The system error code of the read that failed; 0 while none failed.
    int Error() const { return error_; }

private:
    int fd_ = -1;
    QByteArray pending_;
    bool eof_ = false;
    int error_ = 0;
};

// Writes all bytes to a non-blocking descriptor, waiting for room; false on error, time-out or stop.
// Sockets are written without the broken-pipe signal.
bool LinkWriteFd(int fd, const std::uint8_t *data, int length, int timeoutMs, bool socket = false);
