#pragma once
// The pseudo-terminal a simulated serial device answers on: the device side (master) and the line
// the program opens by its path (slave), in raw mode like a serial port.
#include <QString>

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// Opens a pseudo-terminal; false (both descriptors -1) when the system gives none. A
// non-blocking master lets the device poll it.
inline bool OpenSimPty(int &master, int &slave, QString &slavePath, bool nonBlockingMaster)
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0)
            ::close(master);
        master = slave = -1;
        return false;
    }
    if (nonBlockingMaster)
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    slavePath = QString::fromLocal8Bit(::ptsname(master));
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    ::tcgetattr(slave, &t);
    cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    return true;
}

inline void CloseSimPty(int &master, int &slave)
{
    if (slave >= 0)
        ::close(slave);
    if (master >= 0)
        ::close(master);
    master = slave = -1;
}
