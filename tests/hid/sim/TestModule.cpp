// The HID access library built around a backend that the loading test hands in: the library's
// own code unchanged, the system backend replaced by one that forwards to the test's simulation.
#include "hid/HidBackend.h"

namespace {

trivok::THidBackend *Outside = nullptr;

class TForwardingBackend final : public trivok::THidBackend {
public:
    bool Start() override { return Outside && Outside->Start(); }
    bool ListInterfaces(std::vector<std::string> &paths) override { return Outside && Outside->ListInterfaces(paths); }
    std::unique_ptr<trivok::THidDevice> Open(const std::string &path, bool queryOnly) override
    {
        return Outside ? Outside->Open(path, queryOnly) : nullptr;
    }
};

}  // namespace

namespace trivok {

std::unique_ptr<THidBackend> MakeSystemHidBackend()
{
    return std::make_unique<TForwardingBackend>();
}

}  // namespace trivok

extern "C" __attribute__((visibility("default"))) void TrivokTestUseBackend(trivok::THidBackend *backend)
{
    Outside = backend;
}
