#pragma once
// What Connect found out about the module.

#include <string>

// The identity of the connected module, kept in the session. The
// texts keep at most the sizes of their fields; a failed query leaves the
// value of an earlier connection.
struct ModuleIdentity {
    std::string manufacturer;  // trimmed manufacturer of the accepted module
    bool isMotorola = false;
    std::string imei;             // at most 15 characters
    std::string imsi;             // at most 15
    std::string homePlmn;         // 5 or 6 digits
    std::string iccid;            // at most 22
    std::string supportedBands;   // at most 63; empty without band selection
    std::string currentBands;     // at most 15
    std::string firmwareRelease;  // at most 99
    std::string btAddress;        // at most 99; Bluetooth or MAC address
    bool isBluetoothModule = false;
    bool isWifiModule = false;
    bool echoRejected = false;      // ATE1 answered ERROR without echo
    bool numericResponses = false;  // result codes "0" and "4"
    bool firmwarePackageKnown = false;  // AT#SWPKGV answered: the application directory is "/mod"
};

