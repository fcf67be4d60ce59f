// A USB transfer library for the tests, with the entries the USB link port looks for. Built in
// variants: MVUSB_SIM_UNDERSCORE exports the names with a leading "_", MVUSB_SIM_NO_VERSION
// leaves out the version entry, MVUSB_SIM_INIT_FAILS answers failure to every Init.
#include "IMPORT/sim/usb/MvUSBSimApi.h"

#include <cstring>

#ifdef MVUSB_SIM_UNDERSCORE
#define MVUSB_ENTRY(name) _##name
#else
#define MVUSB_ENTRY(name) name
#endif

namespace {
MvUSBSimHooks g_hooks{};
bool g_attached = false;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void MvUSBSimAttach(const MvUSBSimHooks *hooks)
{
    g_attached = hooks != nullptr;
    if (hooks)
        g_hooks = *hooks;
}

__attribute__((visibility("default"))) std::int32_t MVUSB_ENTRY(MvUSBInit)()
{
#ifdef MVUSB_SIM_INIT_FAILS
    return 1;
#else
    return g_attached ? g_hooks.init(g_hooks.context) : 1;
#endif
}

__attribute__((visibility("default"))) std::int32_t MVUSB_ENTRY(MvUSBDone)()
{
    return g_attached ? g_hooks.done(g_hooks.context) : 1;
}

__attribute__((visibility("default"))) std::int32_t MVUSB_ENTRY(MvUSBWrite)(void *buffer, std::int32_t length,
                                                                         std::uint32_t *transferred, std::int32_t timeOutMs)
{
    if (!g_attached)
        return 1;
    const std::int32_t r = g_hooks.write(g_hooks.context, buffer, length, timeOutMs);
    if (transferred)
        *transferred = r == 0 ? std::uint32_t(length) : 0;
    return r;
}

__attribute__((visibility("default"))) std::int32_t MVUSB_ENTRY(MvUSBRead)(void *buffer, std::int32_t length,
                                                                        std::uint32_t *transferred, std::int32_t timeOutMs)
{
    if (!g_attached)
        return 1;
    const std::int32_t r = g_hooks.read(g_hooks.context, buffer, length, timeOutMs);
    if (transferred)
        *transferred = r == 0 ? std::uint32_t(length) : 0;
    return r;
}

#ifndef MVUSB_SIM_NO_VERSION
__attribute__((visibility("default"))) std::int32_t MVUSB_ENTRY(MvUSBVersion)() { return 546; }
#endif
}
