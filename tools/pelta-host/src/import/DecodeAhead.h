// The files of an import decoded side by side, ahead of the one whose colours are being settled:
// decoding a 12 MP PNG takes as long as everything else an import does with a JPEG beside it.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "import/InputPicture.h"

namespace pelta::host::import {

class DecodeAhead {
public:
    // Starts decoding `files` in their order on helper threads (as many as there are processors);
    // a helper that cannot be started leaves its files to take().
    explicit DecodeAhead(const std::vector<std::string>& files);
    // Helpers finish the file they are on; what is left is not decoded.
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // File i decoded, once it is: what decodePicture returns or throws (its HostError), as if it
    // were called here. Each i is taken once.
    DecodedPicture take(size_t i);

private:
    void work();

    const std::vector<std::string> mFiles;
    std::mutex mMutex;
    std::condition_variable mDecoded;
    size_t mNext = 0;  // the first file no one has started
    bool mStop = false;
    std::vector<std::optional<DecodedPicture>> mPictures;
    std::vector<std::exception_ptr> mErrors;
    std::vector<char> mFinished;
    std::vector<std::thread> mHelpers;
};

}  // namespace pelta::host::import
