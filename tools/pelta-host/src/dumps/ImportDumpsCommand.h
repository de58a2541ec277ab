// `pelta-host import-dumps`: the captures of a plugin's dumps, written as capture folders that
// `pelta-host run` replays.
#pragma once

#include "dumps/DumpImportOptions.h"

namespace pelta::host::dumps {

// One request's dumps make `options.out`; several (deflicker runs, idle inputs) make one folder
// each below it, named after the run. Returns the exit code; HostErrors leave it.
int importDumpsCommand(const DumpImportOptions& options);

}  // namespace pelta::host::dumps
