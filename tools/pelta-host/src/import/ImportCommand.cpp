/*
 * Imports files in three stages: decode and settle, build the capture in memory, write it out.
 * Nothing is written until the pictures have been decoded and checked, so a bad file fails early.
 */
#include "import/ImportCommand.h"

#include <cstdio>
#include <filesystem>

#include "capture/CaptureWriter.h"
#include "common/Interrupt.h"
#include "common/Progress.h"
#include "import/DecodeAhead.h"
#include "import/InputPicture.h"
#include "import/PluginCaptures.h"
#include "results/OutputFolder.h"

namespace pelta::host::import {

namespace fs = std::filesystem;

int importCommand(const ImportOptions& options) {
    // Refuse a folder that is not a capture, or holds a picture being imported, before the work
    // of decoding.
    const CommandInputs inputs{options.files, {}, {}};
    checkOutputTarget(options.out, kCaptureFolder, inputs);
    std::vector<InputPicture> pictures;
    {
        DecodeAhead decoding(options.files);
        for (size_t i = 0; i < options.files.size(); ++i) {
            throwIfInterrupted();
            progress("reading " + options.files[i]);
            // Settled here in the order of options.files, so progress lines and warnings come out
            // in that order even though decoding runs ahead.
            pictures.push_back(settlePicture(decoding.take(i), options.transfer));
        }
    }
    checkTransferHasHdrPicture(pictures, options.transfer);
    ImportedCapture imported = buildCapture(options, std::move(pictures));
    // Declared before folder, so an exception destroys it after folder. keep() follows commit(),
    // so a failed write never reaches it.
    CreatedAncestors ancestors(options.out);
    OutputFolder folder(options.out, kCaptureFolder, inputs);
    progress("writing the capture to " + folder.finalPath());
    writeCaptureFolder(imported.capture, imported.description, folder.path());
    folder.commit();
    ancestors.keep();
    std::printf("%s\n", imported.description.c_str());
    std::printf("capture in %s\n", (fs::path(folder.finalPath()) / "capture.json").string().c_str());
    return 0;
}

}  // namespace pelta::host::import
