// The FTDI adapters through libftdi1.

#include "PortDiscovery.h"

#ifdef QUENDAL_HAVE_FTDI
#include <ftdi.h>
#endif

namespace {

#ifdef QUENDAL_HAVE_FTDI
class CLibFtdiAdapters : public IFtdiAdapters {
public:
    bool LibraryVersion(std::string* version) override
    {
        const ftdi_version_info info = ftdi_get_library_version();
        if (!info.version_str)
            return false;
        *version = info.version_str;
        return true;
    }

    int Count() override
    {
        ftdi_context* context = ftdi_new();
        if (!context)
            return -1;
        ftdi_device_list* list = nullptr;
        const int count = ftdi_usb_find_all(context, &list, 0, 0);
        ftdi_list_free(&list);
        ftdi_free(context);
        return count;
    }

    std::string Description(int index) override
    {
        ftdi_context* context = ftdi_new();
        if (!context)
            return {};
        ftdi_device_list* list = nullptr;
        std::string description;
        if (ftdi_usb_find_all(context, &list, 0, 0) > index) {
            ftdi_device_list* item = list;
            for (int i = 0; i < index && item; ++i)
                item = item->next;
            char text[64] = {};
            if (item && ftdi_usb_get_strings(context, item->dev, nullptr, 0, text, sizeof text, nullptr, 0) == 0)
                description = text;
        }
        ftdi_list_free(&list);
        ftdi_free(context);
        return description;
    }
};
#else
class CMissingFtdiAdapters : public IFtdiAdapters {
public:
    bool LibraryVersion(std::string*) override { return false; }
    int Count() override { return -1; }
    std::string Description(int) override { return {}; }
};
#endif

}  // namespace

std::unique_ptr<IFtdiAdapters> MakeFtdiAdapters()
{
#ifdef QUENDAL_HAVE_FTDI
    return std::make_unique<CLibFtdiAdapters>();
#else
    return std::make_unique<CMissingFtdiAdapters>();
#endif
}
