#pragma once
// What the test USB transfer library forwards its calls to: the tests attach the simulated
// device's USB side here (through the library's own entry MvUSBSimAttach).
#include <cstdint>

extern "C" {
struct MvUSBSimHooks {
    std::int32_t (*init)(void *context);
    std::int32_t (*done)(void *context);
    std::int32_t (*write)(void *context, const void *buffer, std::int32_t length, std::int32_t timeOutMs);
    std::int32_t (*read)(void *context, void *buffer, std::int32_t length, std::int32_t timeOutMs);
    void *context;
};
using MvUSBSimAttachFn = void (*)(const MvUSBSimHooks *hooks);
}
