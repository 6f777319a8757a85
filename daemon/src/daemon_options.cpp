#include "daemon_options.h"

#include "tvnsrv.h"

#include <algorithm>
#include <array>

namespace tvn {

namespace {

struct OptionRow {
    int32_t option;
    int32_t DaemonOptions::*field;
    int32_t min;
    int32_t max;
};

constexpr std::array kOptionRows = {
    OptionRow{TVN_OPTION_PASSIVE_MODE, &DaemonOptions::passiveMode, 0, 1},
    OptionRow{TVN_OPTION_EXTENDED_COMMANDS, &DaemonOptions::extendedCommands, 0, 1},
    OptionRow{TVN_OPTION_FILE_MANAGEMENT, &DaemonOptions::fileManagement, 0, 1},
    OptionRow{TVN_OPTION_PASSIVE_PORT_FIRST, &DaemonOptions::passivePortFirst, 0, 65535},
    OptionRow{TVN_OPTION_PASSIVE_PORT_LAST, &DaemonOptions::passivePortLast, 0, 65535},
};

} // namespace

bool DaemonOptions::Set(int32_t option, int32_t value) {
    auto row = std::find_if(kOptionRows.begin(), kOptionRows.end(),
                            [option](const OptionRow& each) { return each.option == option; });
    if (row == kOptionRows.end() || value < row->min || value > row->max)
        return false;
    this->*(row->field) = value;
    return true;
}

} // namespace tvn
