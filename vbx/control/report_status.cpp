/*
 * Stores the code before firing the event, so that a Fault handler reads the new Status.
 */
#include "control/report_status.hpp"

#include "control/control_data.hpp"
#include "control/property_indexes.hpp"

namespace morvane {

void reportStatus(HCTL control, std::int16_t code) {
    CipherCtlData* data = controlData(control);
    if (data == nullptr) {
        return;
    }
    data->Status = code;
    if (code != 0) {
        // Must stay last: the handler may destroy the control, and data with it.
        VBFireEvent(control, FaultEvent, nullptr);
    }
}

}  // namespace morvane
