// One factory per plugin demo (each in its own file in this folder).
#pragma once

#include "Demo.h"

namespace pelta::host {

Demo idleDemo();

}  // namespace pelta::host
