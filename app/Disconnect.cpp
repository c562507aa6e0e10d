#include "Disconnect.h"

#include <mutex>
#include <thread>

#include "CAtChnl.h"
#include "DeviceLock.h"
#include "MainState.h"
#include "Messages.h"

namespace {

// Sends "<command><storage>\r" and waits for its OK. Whatever is still in the
// receive ring is dropped first: an earlier answer's OK (or the one of the
// previous command) would otherwise pass for this command's.
bool SendStorageCommand(CAtChnl& channel, const char* command, const std::string& storage, unsigned timeoutMs)
{
    const std::string text = command + storage + "\r";
    channel.FlushRx();
    channel.Write(text.data(), static_cast<int>(text.size()));
    return channel.WaitFor("OK", timeoutMs) < 0;
}

}  // namespace

int RestoreMessageStorages(CAtChnl& channel, const std::string& phonebookStorage,
                           const std::string& messageStorage, unsigned timeoutMs)
{
    if (!channel.IsInited())
        return kRestoreNotInited;
    if (phonebookStorage.empty())
        return kRestoreNothingMore;
    if (SendStorageCommand(channel, "AT+CPBS=", phonebookStorage, timeoutMs))
        return kRestorePhonebookFailed;
    if (messageStorage.empty())
        return kRestoreNothingMore;
    if (SendStorageCommand(channel, "AT+CPMS=", messageStorage, timeoutMs))
        return kRestoreMessageFailed;
    return kRestoreDone;
}

void CloseChannel(std::unique_ptr<CAtChnl> channel, CMainState& state, IMessages& messages,
                  std::chrono::milliseconds pause, unsigned restoreTimeoutMs)
{
    if (!channel)
        return;
    int result;
    {
        std::lock_guard<std::recursive_mutex> lock(deviceLock);
        state.readerStop = 1;
        ++state.channelGeneration;
        std::this_thread::sleep_for(pause);
        result = RestoreMessageStorages(*channel, state.savedPhonebookStorage,
                                        state.savedMessageStorage, restoreTimeoutMs);
        channel.reset();
    }
    // Shown once the lock is free: the box waits for the user, and nothing
    // else should wait for the channel meanwhile.
    if (result < 0)
        messages.Message("Failed to restore storage");
}

bool ChannelIsQuiet(CAtChnl* channel, std::chrono::milliseconds gap)
{
    if (!channel)
        return true;
    // A channel that cannot count (not ready) is not sending either.
    if (channel->RxCount() > 0)
        return false;
    std::this_thread::sleep_for(gap);
    return channel->RxCount() <= 0;
}
