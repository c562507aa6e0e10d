#pragma once
// The run-time settings of the virtual module's general commands (radio,
// registration reports, packet data, calls): part of ModuleState, reset by
// ATZ and AT&F. The commands that use them are in ModuleGeneral.

#include <map>
#include <string>

namespace emu {

struct PdpContext {
    std::string type;  // "IP", "IPV6", "IPV4V6"
    std::string apn;
    bool active = false;
};

struct GeneralState {
    int functionality = 1;  // +CFUN: 1 full, 4 radio off, 0 minimum
    int cregMode = 0;       // +CREG, +CGREG, +CEREG: the unsolicited report level 0-2
    int cgregMode = 0;
    int ceregMode = 0;
    bool attached = true;   // +CGATT
    int copsFormat = 0;     // +COPS: 0 long name, 1 short name, 2 numeric
    int copsMode = 0;       // +COPS: 0 automatic, 1 manual, 2 deregistered
    int ws46 = 25;          // +WS46: the radio access technologies in use
    int iotTechnology = 2;  // #WS46: 0 CAT-M1, 1 NB-IoT, 2 both
    int dialMode = 0;       // #DIALMODE
    bool consumeEnabled = false;    // #ENACONSUME
    bool eventMonitorEnabled = false;  // #ENAEVMONI
    std::map<int, PdpContext> contexts{{1, {"IP", "internet", true}}};
};

}  // namespace emu
