/*
 * Names a request form: "buffers" for Buffers, "frames" for anything else.
 */
#include "capture/Capture.h"

namespace pelta::host {

const char* formName(RequestForm form) { return form == RequestForm::Buffers ? "buffers" : "frames"; }

}  // namespace pelta::host
