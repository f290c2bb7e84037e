// The devices of a per-device capture tag (interfaces, disks, mounts).
// A device keeps its column for the whole run. One seen for the first time
// is added at the end and makes the tag's header row due again, the old
// columns first, so the newest header reads every row of the run and a
// sorted file keeps each value under its name; its first value is missing,
// as it has no earlier reading to make a rate from. A device that is gone
// keeps its column, written as missing. An rrd line has no header to grow:
// it holds the devices of the first header, which its database was made
// for, and a later device is left out of it.
#pragma once
#ifdef VRIX_LAYER_MODEL
#error "the model layer does not write capture files"
#endif
#include <cstddef>
#include <string_view>

#include "model/keymap.h"

namespace vrix {

class device_columns {
public:
    // The column of `name`, added at the end when new.
    int column(std::string_view name) { return devices_.slot(name); }
    int find(std::string_view name) const { return devices_.find(name); }
    size_t size() const { return devices_.size(); }
    const std::string& name(size_t k) const { return devices_.name(k); }
    // Whether a fresh header row is due before the next data row: a device
    // came since the header in force. Never in rrd mode, whose lines keep
    // the first header's devices: a later header would describe no line.
    bool header_due() const;
    void header_written();
    // Whether a header row was written at all, and the devices of the one
    // in force.
    bool headed() const { return in_rrd_ != npos; }
    size_t in_header() const { return in_header_; }
    // Devices a data row holds: all of them, or in rrd mode those of the
    // first header.
    size_t in_row() const;
    void clear() { *this = device_columns{}; }

private:
    name_slots devices_;
    static constexpr size_t npos = static_cast<size_t>(-1);
    size_t in_header_ = 0;
    size_t in_rrd_ = npos;
};

}  // namespace vrix
