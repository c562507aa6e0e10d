#pragma once
// Recognition of Bluetooth and Wi-Fi modules right after the handshake, and
// the Wi-Fi module's details.

#include <optional>
#include <string>
#include <string_view>

class CAtChnl;
class IConnectHost;

// Reads an answer the way identification does: after a 50 ms pause, up to
// 1024 bytes, shown in the terminal. Nothing when no byte is waiting.
std::optional<std::string> ReadIdentAnswer(CAtChnl& channel, IConnectHost& host);

// True for a Bluetooth module of "Stollmann" or of the maker; sets
// vendorIsMaker for the maker's.
bool probeBluetoothVendor(CAtChnl& channel, IConnectHost& host, bool& vendorIsMaker);

// True for a Wi-Fi module of "GainSpan" or of the maker; sets vendorIsMaker.
bool probeAti0(CAtChnl& channel, IConnectHost& host, bool& vendorIsMaker, bool numericResponses);

// Model, firmware and MAC address of a Wi-Fi module; each set only when its
// answer arrived; the address is also copied into btAddress.
bool queryWifiDetails(CAtChnl& channel, IConnectHost& host, std::optional<std::string>& firmwareText,
                      std::optional<std::string>& addressText, std::optional<std::string>& modelText,
                      std::string& btAddress, bool numericResponses);
