/*
 * Hands out access to the registers of a parallel port, from the installed factory if there is
 * one, else through a ppdev device file. The ppdev object owns its descriptor and its claim until
 * it is destroyed, and turns register access into ioctl calls.
 */
#include "IMPORT/ports/LptRegisters.h"

#include "IMPORT/link/LinkLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// ppdev keeps the data direction apart from the control lines, so control bit 5 (data lines
// to input) becomes PPDATADIR, and the control value is remembered here.
class TPpdevRegisters : public TLptRegisters {
public:
    explicit TPpdevRegisters(int fd) : fd_(fd) {}
    ~TPpdevRegisters() override
    {
        ::ioctl(fd_, PPRELEASE);
        ::close(fd_);
    }
    std::uint8_t ReadRegister(int offset) override
    {
        // Stays 0 when the ioctl fails, so a failed read looks like a register with all bits low.
        unsigned char v = 0;
        switch (offset) {
        case lrgData: ::ioctl(fd_, PPRDATA, &v); return v;
        case lrgStatus: ::ioctl(fd_, PPRSTATUS, &v); return v;
        case lrgControl: return control_;
        default: return 0;
        }
    }
    void WriteRegister(int offset, std::uint8_t value) override
    {
        if (offset == lrgData) {
            unsigned char v = value;
            ::ioctl(fd_, PPWDATA, &v);
        } else if (offset == lrgControl) {
            // The direction is sent only when bit 5 changes: going from 0x02 to 0x22, the XOR
            // leaves 0x20 and reverse becomes 1.
            if ((value ^ control_) & 0x20) {
                int reverse = (value & 0x20) ? 1 : 0;
                ::ioctl(fd_, PPDATADIR, &reverse);
            }
            unsigned char v = value & 0x0F;
            ::ioctl(fd_, PPWCONTROL, &v);
            control_ = value;
        }
    }

private:
    int fd_;
    std::uint8_t control_ = 0;
};

std::unique_ptr<TLptRegisters> PpdevRegisters(int lptNumber)
{
    // Port numbers start at 1 and the device files at 0, so port 1 opens /dev/parport0.
    const std::string path = "/dev/parport" + std::to_string(lptNumber - 1);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        LinkLog()->warn("parallel port {} cannot be opened: {}", path, std::strerror(errno));
        return nullptr;
    }
    // The owning object is made only after a successful claim, since its destructor releases the
    // claim; until then the descriptor is closed by hand.
    if (::ioctl(fd, PPCLAIM) != 0) {
        LinkLog()->warn("parallel port {} cannot be claimed: {}", path, std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<TPpdevRegisters>(fd);
}

TLptRegisterFactory &Factory()
{
    static TLptRegisterFactory factory;
    return factory;
}

}  // namespace

void SetLptRegisterFactory(TLptRegisterFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TLptRegisters> MakeLptRegisters(int lptNumber)
{
    return Factory() ? Factory()(lptNumber) : PpdevRegisters(lptNumber);
}
