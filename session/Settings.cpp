#include "Settings.h"

#include "Messages.h"

namespace {

// The load/save messages of one value, by the phase that failed.
struct ValueMessages {
    const char* newKey;  // writing the values of a new key
    const char* load;    // writing a missing value at load
    const char* save;    // writing at close
};

constexpr const char* kCreateValue = "failed to create port registry value";
constexpr const char* kSetValue = "failed to set port registry value";

// One persisted value: its name, the field it fills and its messages. The
// order is the order of reading and writing.
struct Field {
    const char* name;
    std::string CSettings::*text;
    uint32_t CSettings::*number;
    bool writtenWithNewKey;
    ValueMessages messages;
};

const Field kFields[] = {
    {"ComPort", &CSettings::comPort, nullptr, true, {kCreateValue, kSetValue, kSetValue}},
    {"ComSpeed", &CSettings::comSpeed, nullptr, true, {kCreateValue, kSetValue, kSetValue}},
    {"ComParity", nullptr, &CSettings::comParity, true, {kCreateValue, kCreateValue, kSetValue}},
    {"ComDataBits", nullptr, &CSettings::comDataBits, true, {kCreateValue, kCreateValue, kSetValue}},
    {"ComStopBits", nullptr, &CSettings::comStopBits, true, {kCreateValue, kCreateValue, kSetValue}},
    {"ComFlowControl", nullptr, &CSettings::comFlowControl, true,
     {kCreateValue, kCreateValue, kCreateValue}},
    {"AutoEnterPIN", nullptr, &CSettings::autoEnterPin, true, {kCreateValue, kCreateValue, kSetValue}},
    {"CPIN_pin", &CSettings::cpinPin, nullptr, false, {nullptr, kSetValue, kSetValue}},
    {"AutoEnterAPN", nullptr, &CSettings::autoEnterApn, false, {nullptr, kCreateValue, kSetValue}},
    {"CGDCONT_ip_apn", &CSettings::cgdcontApn, nullptr, false, {nullptr, kSetValue, kSetValue}},
    {"AutoCheckMyPhoneNbr", nullptr, &CSettings::autoCheckMyPhoneNbr, false,
     {nullptr, kCreateValue, kSetValue}},
    {"MyPhoneNbr", &CSettings::myPhoneNbr, nullptr, false, {nullptr, kSetValue, kSetValue}},
    {"ByPass", nullptr, &CSettings::byPass, true,
     {"failed to create port 2 registry value", "failed to set Bypass registry value",
      "failed to set port 2 registry value"}},
    {"DTRLowHighAfterReboot", nullptr, &CSettings::dtrLowHighAfterReboot, true,
     {"failed to create DTRLowHighAfterReboot registry value",
      "failed to set DTRLowHighAfterReboot registry value",
      "failed to set DTRLowHighAfterReboot registry value"}},
    {"TimerSeq", nullptr, &CSettings::timerSeq, true,
     {"failed to create port timer registry value", kSetValue, kSetValue}},
};

// What a new key receives: the two port texts, everything else 0.
const CSettings kNewKeyValues = [] {
    CSettings s;
    s.comPort = "COM1";
    s.comSpeed = "115200";
    s.dtrLowHighAfterReboot = 0;
    s.timerSeq = 0;
    return s;
}();

bool WriteField(ISettingsStore& store, const Field& field, const CSettings& from)
{
    return field.text ? store.WriteText(field.name, from.*field.text)
                      : store.WriteNumber(field.name, from.*field.number);
}

ISettingsStore::ReadResult ReadField(ISettingsStore& store, const Field& field, CSettings& into)
{
    if (field.text) {
        std::string value;
        auto result = store.ReadText(field.name, &value);
        if (result == ISettingsStore::ReadResult::Ok) {
            if (value.size() > kMaxSettingText)
                return ISettingsStore::ReadResult::WrongType;
            into.*field.text = value;
        }
        return result;
    }
    uint32_t value = 0;
    auto result = store.ReadNumber(field.name, &value);
    if (result == ISettingsStore::ReadResult::Ok)
        into.*field.number = value;
    return result;
}

// Closes the key on every way out.
struct KeyCloser {
    ISettingsStore& store;
    ~KeyCloser() { store.CloseKey(); }
};

}  // namespace

bool LoadSettings(ISettingsStore& store, CSettings& settings, IMessages& messages,
                  const std::function<std::string()>& newKeyPort)
{
    bool created = false;
    if (store.OpenKey()) {
        if (store.CreateKey()) {
            messages.Message("failed to create port registry");
            return true;
        }
        created = true;
    }
    KeyCloser closer{store};
    if (created) {
        CSettings newKey = kNewKeyValues;
        if (newKeyPort)
            newKey.comPort = newKeyPort();
        for (const Field& field : kFields) {
            if (!field.writtenWithNewKey)
                continue;
            if (WriteField(store, field, newKey)) {
                messages.Message(field.messages.newKey);
                return true;
            }
        }
    }

    // Read into a copy; a value that is unreadable or of the wrong type keeps
    // the built-in default the copy started with.
    CSettings read = settings;
    for (const Field& field : kFields) {
        if (ReadField(store, field, read) != ISettingsStore::ReadResult::Missing)
            continue;
        if (WriteField(store, field, settings)) {
            messages.Message(field.messages.load);
            return true;
        }
        ReadField(store, field, read);
    }
    settings = read;
    return false;
}

bool SaveSettings(ISettingsStore& store, const CSettings& settings, IMessages& messages)
{
    if (store.OpenKey()) {
        messages.Message("failed to open the registry");
        return true;
    }
    KeyCloser closer{store};
    for (const Field& field : kFields) {
        if (WriteField(store, field, settings)) {
            messages.Message(field.messages.save);
            return true;
        }
    }
    return false;
}

bool CMemorySettingsStore::OpenKey()
{
    return !keyExists || refuseOpen;
}

bool CMemorySettingsStore::CreateKey()
{
    if (refuseCreate)
        return true;
    keyExists = true;
    return false;
}

ISettingsStore::ReadResult CMemorySettingsStore::ReadText(const char* name, std::string* value)
{
    auto it = values.find(name);
    if (it == values.end())
        return ReadResult::Missing;
    if (!it->second.isText)
        return ReadResult::WrongType;
    *value = it->second.text;
    return ReadResult::Ok;
}

ISettingsStore::ReadResult CMemorySettingsStore::ReadNumber(const char* name, uint32_t* value)
{
    auto it = values.find(name);
    if (it == values.end())
        return ReadResult::Missing;
    if (it->second.isText)
        return ReadResult::WrongType;
    *value = it->second.number;
    return ReadResult::Ok;
}

bool CMemorySettingsStore::WriteText(const char* name, const std::string& value)
{
    if (refuseWrites)
        return true;
    ++writeCount;
    values[name] = Value{true, value, 0};
    return false;
}

bool CMemorySettingsStore::WriteNumber(const char* name, uint32_t value)
{
    if (refuseWrites)
        return true;
    ++writeCount;
    values[name] = Value{false, {}, value};
    return false;
}
