// The HID access library as an outside caller meets it: loaded with dlopen, its two exports found
// by name, loaded and unloaded again (the sanitizer build checks that nothing is left behind).
#include "hid/Trivok.h"
#include "hid/sim/FakeHid.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

struct TLoaded {
    void *Handle;
    decltype(&::CreateHRInterface) Create = nullptr;
    decltype(&::DestroyHRInterface) Destroy = nullptr;

    explicit TLoaded(const char *path) : Handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (!Handle)
            return;
        Create = reinterpret_cast<decltype(Create)>(dlsym(Handle, "CreateHRInterface"));
        Destroy = reinterpret_cast<decltype(Destroy)>(dlsym(Handle, "DestroyHRInterface"));
    }
    ~TLoaded()
    {
        if (Handle)
            dlclose(Handle);
    }
};

TEST(LoadedHidLibrary, ExportsByNameOverTheSystemsDevicesTwice)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TLoaded lib(TRIVOK_LIBRARY_PATH);
        ASSERT_NE(lib.Handle, nullptr) << dlerror();
        ASSERT_TRUE(lib.Create && lib.Destroy);

        HRClientClass *client = nullptr;
        EXPECT_EQ(lib.Destroy(&client), 0);
        ASSERT_EQ(lib.Create(&client), 1);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->Count, 0);
        EXPECT_FALSE(client->Close());
        // This machine may have HID devices of any kind, but none of the maker's is expected.
        EXPECT_TRUE(client->Enumerate("Halden"));
        int walked = 0;
        for (const HRDeviceEntry *e = client->First; e; e = e->Next)
            ++walked;
        EXPECT_EQ(walked, client->Count);
        EXPECT_FALSE(client->Open(0));
        unsigned char buffer[16];
        std::uint32_t got = 9;
        EXPECT_FALSE(client->Read(buffer, sizeof buffer, &got));
        EXPECT_EQ(got, 0u);
        EXPECT_FALSE(client->Write(buffer, sizeof buffer, &got));
        EXPECT_EQ(lib.Destroy(&client), 1);
    }
}

// A device the caller leaves open is closed when the library is unloaded.
TEST(LoadedHidLibrary, UnloadingClosesTheDeviceLeftOpen)
{
    hidsim::TFakeHidBackend fake;
    hidsim::TFakeInterface iface;
    iface.Path = "/dev/hidraw0";
    iface.Product = u"Halden";
    iface.Serial = u"77";
    iface.Descriptor = hidsim::VendorDescriptor(8, 8);
    fake.Interfaces = {iface};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            TLoaded lib(TRIVOK_TEST_MODULE_PATH);
            ASSERT_NE(lib.Handle, nullptr) << dlerror();
            auto use = reinterpret_cast<void (*)(trivok::THidBackend *)>(dlsym(lib.Handle, "TrivokTestUseBackend"));
            ASSERT_TRUE(use && lib.Create && lib.Destroy);
            use(&fake);
            HRClientClass *client = nullptr;
            ASSERT_EQ(lib.Create(&client), 1);
            ASSERT_TRUE(client->Enumerate("Halden"));
            ASSERT_EQ(client->Count, 1);
            EXPECT_STREQ(client->First->SerialNumber, "77");
            ASSERT_TRUE(client->Open(client->First->Index));
            const unsigned char data[3] = {1, 2, 3};
            std::uint32_t got = 0;
            ASSERT_TRUE(client->Write(data, 3, &got));
            EXPECT_EQ(got, 3u);
            EXPECT_EQ(fake.TakeOutput(), (std::vector<hidsim::TReport>{{0, 1, 2, 3, 0, 0, 0, 0, 0}}));
            EXPECT_EQ(lib.Destroy(&client), 1);
            EXPECT_EQ(fake.State->Alive, 1);
        }
        EXPECT_EQ(fake.State->Alive, 0);
    }
}

}  // namespace
