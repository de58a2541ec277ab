// A JSON object that names one key twice: the parser keeps one of the values without a word, so
// a capture edited by hand ("width" given twice) would run with a value nobody chose. pelta-host
// reads the text a second time, event by event, to find such a key.
#pragma once

#include <string>

namespace pelta::host {

// Throws a HostError naming `file`, the object's field path and the key when an object in
// `text` (well-formed JSON) has a key twice.
void rejectDuplicateKeys(const std::string& text, const std::string& file);

}  // namespace pelta::host
