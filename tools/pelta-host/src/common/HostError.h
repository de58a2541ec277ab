// The one kind of error pelta-host reports: what went wrong, in which file and which field, as
// a single line a person can act on ("capture.json: request.inputs.0[1].file: ...").
#pragma once

#include <stdexcept>
#include <string>

namespace pelta::host {

class HostError : public std::runtime_error {
public:
    HostError(const std::string& file, const std::string& field, const std::string& message);

    const std::string& file() const { return mFile; }
    const std::string& field() const { return mField; }
    const std::string& message() const { return mMessage; }

private:
    std::string mFile;
    std::string mField;
    std::string mMessage;
};

}  // namespace pelta::host
