#pragma once
// The three registers of a parallel port, data (0), status (1) and control (2), as offsets
// from its base address. On Linux they are reached through ppdev (/dev/parportN); tests put a
// register bus of their own in its place.
#include <cstdint>
#include <functional>
#include <memory>

class TLptRegisters {
public:
    virtual ~TLptRegisters() = default;
    virtual std::uint8_t ReadRegister(int offset) = 0;
    virtual void WriteRegister(int offset, std::uint8_t value) = 0;
};

enum TLptRegister { lrgData = 0, lrgStatus = 1, lrgControl = 2 };

// The registers of parallel port number 1..4, or none when the port cannot be claimed.
using TLptRegisterFactory = std::function<std::unique_ptr<TLptRegisters>(int lptNumber)>;
// An empty function restores ppdev.
void SetLptRegisterFactory(TLptRegisterFactory factory);
std::unique_ptr<TLptRegisters> MakeLptRegisters(int lptNumber);
