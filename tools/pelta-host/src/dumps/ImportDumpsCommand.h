// `pelta-host import-dumps`: the captures of a plugin's dumps, written as capture folders that
// `pelta-host run` replays.
#pragma once

#include "dumps/DumpImportOptions.h"

namespace pelta::host::dumps {

// One request's dumps make `options.out` a capture folder; several (deflicker runs, idle inputs)
// make it a folder of captures, one sub-folder each named after the run, with captures.json
// listing them. Either replaces only an earlier folder of its kind, and only once every capture is
// written. Returns the exit code; HostErrors leave it.
int importDumpsCommand(const DumpImportOptions& options);

}  // namespace pelta::host::dumps
