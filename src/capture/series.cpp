/*
 * Compares the device count with the last header's to tell when a new one is due, and caps rrd
 * rows at the first header's count.
 */
#include "capture/series.h"

#include "model/state.h"

namespace vrix {

bool device_columns::header_due() const { return !g.show_rrd && devices_.size() != in_header_; }

void device_columns::header_written() {
    in_header_ = devices_.size();
    if (in_rrd_ == npos) in_rrd_ = in_header_;
}

size_t device_columns::in_row() const {
    if (g.show_rrd && in_rrd_ != npos && in_rrd_ < devices_.size()) return in_rrd_;
    return devices_.size();
}

}  // namespace vrix
