// Symbols of the gain-map unit that other components may call directly: the plugin library is
// built with hidden visibility, so these are made visible explicitly (the export map lists them).
#pragma once

#define GAINMAP_EXPORT __attribute__((visibility("default")))
