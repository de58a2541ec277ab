#include "capture/CaptureHash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <xxhash.h>

#include "capture/ImageLayout.h"

namespace pelta::host {

namespace fs = std::filesystem;

namespace {

class Hasher {
public:
    Hasher() : mState(XXH3_createState()) { XXH3_128bits_reset(mState); }
    ~Hasher() { XXH3_freeState(mState); }
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    // Each piece with its length first: no two different sequences of pieces hash alike by
    // running into each other.
    void piece(const void* data, size_t size) {
        const uint64_t length = size;
        XXH3_128bits_update(mState, &length, sizeof length);
        XXH3_128bits_update(mState, data, size);
    }
    void text(const std::string& t) { piece(t.data(), t.size()); }

    // A regular file streamed in blocks (a library may be large; nothing is held whole).
    void file(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            text("unreadable " + path);
            return;
        }
        std::vector<char> block(1 << 20);
        uint64_t total = 0;
        for (;;) {
            const ssize_t n = ::read(fd, block.data(), block.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            XXH3_128bits_update(mState, block.data(), static_cast<size_t>(n));
            total += static_cast<uint64_t>(n);
        }
        ::close(fd);
        XXH3_128bits_update(mState, &total, sizeof total);
    }

    std::string digest() const {
        const XXH128_hash_t h = XXH3_128bits_digest(mState);
        char out[48];
        std::snprintf(out, sizeof out, "xxh3-128:%016llx%016llx", static_cast<unsigned long long>(h.high64),
                      static_cast<unsigned long long>(h.low64));
        return out;
    }

private:
    XXH3_state_t* mState;
};

// What every run of this program reads besides the capture: pelta-host itself and the libraries
// beside it (a plugin's algorithm libraries, which a rebuild may change while the plugin's own
// file stays byte for byte the same), and the properties file. Hashed once per process.
const std::string& runtimeHash() {
    static const std::string hash = [] {
        Hasher hasher;
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        hasher.text("program");
        hasher.file(ec ? std::string() : self.string());
        std::vector<std::string> libraries;
        if (!ec)
            for (fs::directory_iterator it(self.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                std::error_code statEc;
                if (name.find(".so") != std::string::npos && fs::is_regular_file(it->path(), statEc))
                    libraries.push_back(it->path().string());
            }
        std::sort(libraries.begin(), libraries.end());
        for (const std::string& library : libraries) {
            hasher.text(fs::path(library).filename().string());
            hasher.file(library);
        }
        hasher.text("properties");
        const char* properties = std::getenv("PELTA_PROPERTIES");
        if (properties != nullptr && *properties != '\0') hasher.file(properties);
        return hasher.digest();
    }();
    return hash;
}

}  // namespace

std::string captureContentHash(const Capture& capture, const std::string& capturePath, const std::string& libraryPath) {
    Hasher hasher;
    hasher.text(runtimeHash());
    hasher.text("capture");
    hasher.file(capturePath);
    hasher.text("library");
    hasher.file(libraryPath);
    // The buffers as loaded (what the files held when the run read them), in port order.
    for (const ImagePorts* ports : {&capture.inputs, &capture.outputs})
        for (const auto& [port, images] : *ports)
            for (const CaptureImage& image : images) {
                hasher.text(image.field);
                hasher.piece(image.memory.data(), std::min(image.memory.size(), imageBytes(image.geometry)));
                hasher.piece(image.exif.data(), image.exif.size());
            }
    return hasher.digest();
}

}  // namespace pelta::host
