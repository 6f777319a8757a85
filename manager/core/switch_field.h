// SPDX-License-Identifier: MIT
// One on/off daemon option of a settings record, described once: the profile key, the tvnserve
// flag and its help, and the daemon option it sets. Profile reading and writing, the flags,
// --help and the manual are made from tables of these rows.
#pragma once

#include <cstdint>

namespace tvn {

template <class Record> struct SwitchField {
    const char* key;  // in the profile's Settings section, 0 or 1
    const char* flag; // of tvnserve, without the leading "--"; it sets the other value than the
                      // default
    const char* help; // what the flag does, one line for --help and the manual
    bool Record::*value;
    int32_t option; // of TVNSetDaemonOption, 0 or 1
};

// The value of a cleared record, which a profile without the key keeps.
template <class Record> bool DefaultOf(const SwitchField<Record>& field) {
    return Record{}.*field.value;
}

} // namespace tvn
