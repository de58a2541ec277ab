/*
 * Names the HDR transfer functions for messages and maps H.273 numbers to them; a number other
 * than PQ's or HLG's becomes Unknown, which is named "unknown".
 */
#include "pictures/DecodedImage.h"

namespace pelta::host::import {

const char* transferName(HdrTransfer transfer) {
    switch (transfer) {
        case HdrTransfer::Pq: return "PQ";
        case HdrTransfer::Hlg: return "HLG";
        case HdrTransfer::Unknown: break;
    }
    return "unknown";
}

HdrTransfer transferFromCicp(int transferCharacteristics) {
    if (transferCharacteristics == kTransferPq) return HdrTransfer::Pq;
    if (transferCharacteristics == kTransferHlg) return HdrTransfer::Hlg;
    return HdrTransfer::Unknown;
}

}  // namespace pelta::host::import
