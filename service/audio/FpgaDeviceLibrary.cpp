/*
 * Loading opens the shared library, checks for one required symbol and fills a table of function
 * pointers, which stays usable until the matching unload. The two conversions are pure functions
 * that need no loaded library. Each failed load returns null and leaves no library handle open.
 */
#include "audio/FpgaRender.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <new>

// The FPGA device library as the render uses it: loading it and finding its
// entry points, and the conversions of volume and DSD rate into the values
// its calls take.

namespace {

template <typename T>
void Lookup(void* handle, const char* symbol, T& entry)
{
    // A symbol that is not found leaves the entry null, and nothing is reported here.
    entry = reinterpret_cast<T>(dlsym(handle, symbol));
}

} // namespace

// One entry for each volume 0..100; FpgaAttenuationForVolume clamps before it indexes, so a change
// of length must change the clamp too.
const uint8_t RenderVolumeCurve[101] = {
    0,   36,  66,  83,  96,  105, 113, 120, 126, 131, // 0-9
    136, 140, 143, 147, 150, 153, 156, 159, 161, 163, // 10-19
    166, 168, 170, 172, 174, 175, 177, 179, 180, 182, // 20-29
    183, 185, 186, 187, 189, 190, 191, 192, 193, 195, // 30-39
    196, 197, 198, 199, 200, 201, 202, 203, 204, 205, // 40-49
    205, 206, 207, 208, 209, 210, 210, 211, 212, 213, // 50-59
    213, 214, 215, 215, 216, 217, 217, 218, 219, 219, // 60-69
    220, 221, 221, 222, 222, 223, 224, 224, 225, 225, // 70-79
    226, 226, 227, 227, 228, 228, 229, 229, 230, 230, // 80-89
    231, 231, 232, 232, 233, 233, 234, 234, 235, 235, // 90-99
    236,                                              // 100
};

int FpgaAttenuationForVolume(int volume)
{
    if (volume < 0)
        volume = 0;
    if (volume > 100)
        volume = 100;
    // The curve is turned round, so a louder volume gives a smaller result: volume 0 gives 255, 50
    // gives 255 - 205 = 50 and 100 gives 19.
    return 255 - RenderVolumeCurve[volume];
}

int FpgaDsdBitRate(int dsdCode)
{
    // Clearing the 2 makes both bit orders share a rate: 130 becomes 128 and gives 5644800. Each
    // rate is the code times 44100, and any other code gives 0.
    switch (dsdCode & ~2) {
    case 64: return 2822400;
    case 128: return 5644800;
    case 256: return 11289600;
    case 512: return 22579200;
    case 1024: return 45158400;
    default: return 0;
    }
}

FpgaDeviceLibrary* FpgaLibraryLoad(const char* name, const char* path)
{
    if (path == nullptr)
        return nullptr;
    // RTLD_NOW resolves the library's own undefined functions at once, so a missing dependency
    // shows up here and not in a later call.
    void* handle = dlopen(path, RTLD_NOW);
    if (handle == nullptr) {
        // dlerror() clears the message it returns, so it is called once and the result kept.
        const char* why = dlerror();
        printf("debug: cannot load %s: %s\r\n", path, why != nullptr ? why : "unknown error");
        return nullptr;
    }
    // The only symbol a load insists on; the other entries may be null in a library that loaded.
    void* setFreq = dlsym(handle, "devSetFreq");
    if (setFreq == nullptr) {
        printf("debug: %s has no devSetFreq\r\n", path);
        dlclose(handle);
        return nullptr;
    }
    FpgaDeviceLibrary* library = new (std::nothrow) FpgaDeviceLibrary();
    if (library == nullptr) {
        dlclose(handle);
        return nullptr;
    }
    // Zeroing the whole object also leaves name empty when none is given. It requires the
    // structure to remain plain data, without members that have constructors.
    std::memset(library, 0, sizeof(*library));
    // A name that is too long is cut to fit and still terminated.
    if (name != nullptr)
        std::snprintf(library->name, sizeof(library->name), "%s", name);
    library->handle = handle;
    Lookup(handle, "devSetFreq", library->devSetFreq);
    Lookup(handle, "devSdioInit", library->devSdioInit);
    Lookup(handle, "devSdioClose", library->devSdioClose);
    Lookup(handle, "devQuitWrite", library->devQuitWrite);
    Lookup(handle, "devWriteSdioData", library->devWriteSdioData);
    Lookup(handle, "devPcmFadeOut", library->devPcmFadeOut);
    Lookup(handle, "devDumpBuff", library->devDumpBuff);
    Lookup(handle, "devSetPlay", library->devSetPlay);
    Lookup(handle, "devSetVolume", library->devSetVolume);
    Lookup(handle, "devPausePlay", library->devPausePlay);
    Lookup(handle, "devResumePlay", library->devResumePlay);
    Lookup(handle, "devStopPlay", library->devStopPlay);
    Lookup(handle, "devIsBufferOut", library->devIsBufferOut);
    Lookup(handle, "devSetMute", library->devSetMute);
    Lookup(handle, "devSetDACformat", library->devSetDACformat);
    Lookup(handle, "devSetChannel", library->devSetChannel);
    return library;
}

void FpgaLibraryUnload(FpgaDeviceLibrary* library)
{
    if (library == nullptr)
        return;
    // The function pointers may dangle after this, so no device call may be running or follow.
    if (library->handle != nullptr)
        dlclose(library->handle);
    delete library;
}
