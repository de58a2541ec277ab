// pelta-host's Ultra HDR reader on fuzzed files: every offset, length and count in the markers,
// the MP index, the ISO block and the XMP comes from the file. A file the reader refuses must be
// refused with UltraHdrFormatError; anything else escaping is a crash. A file it accepts must
// have its pieces where the reader says they are.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "container/UltraHdrReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    try {
        const pelta::host::uhdr::UltraHdrFile f = pelta::host::uhdr::readUltraHdr(file);
        const bool inside = f.primary.start == 0 && f.primary.end <= f.secondary.start &&
                            f.secondary.start < f.secondary.end && f.secondary.end == file.size() &&
                            f.mpfIndexStart < f.primary.end;
        if (!inside) {
            std::fprintf(stderr, "accepted a file whose images lie outside it\n");
            std::abort();
        }
    } catch (const pelta::host::uhdr::UltraHdrFormatError&) {
    }
    return 0;
}
