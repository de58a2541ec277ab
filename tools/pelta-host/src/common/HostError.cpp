/*
 * Builds an error's one-line text from file, field and message, and keeps the three parts
 * separately too.
 */
#include "common/HostError.h"

namespace pelta::host {

namespace {

std::string compose(const std::string& file, const std::string& field, const std::string& message) {
    std::string line;
    // An empty part drops out together with its colon.
    if (!file.empty()) line += file + ": ";
    if (!field.empty()) line += field + ": ";
    return line + message;
}

}  // namespace

HostError::HostError(const std::string& file, const std::string& field, const std::string& message)
    : std::runtime_error(compose(file, field, message)), mFile(file), mField(field), mMessage(message) {}

}  // namespace pelta::host
