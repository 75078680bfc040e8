#include "BonjourService.h"

#include "utils/ReadinessThread.h"

#include <dns_sd.h>

#include <cstdint>
#include <cstdlib>

namespace rigshot
{
    namespace
    {
        std::string errorText (DNSServiceErrorType code)
        {
            return "bonjour error: " + std::to_string (code);
        }
    } // namespace

    //==============================================================================
    struct BonjourService::Registration
    {
        Registration() = default;

        ~Registration()
        {
            // Withdraws the service.
            if (ref != nullptr)
                DNSServiceRefDeallocate (ref);
        }

        Registration (const Registration&) = delete;
        Registration& operator= (const Registration&) = delete;

        static void DNSSD_API onReply (DNSServiceRef,
                                       DNSServiceFlags,
                                       DNSServiceErrorType errorCode,
                                       const char* confirmedName,
                                       const char* /*type*/,
                                       const char* /*domain*/,
                                       void* context)
        {
            static_cast<BonjourService*> (context)->handleReply (errorCode, confirmedName);
        }

        DNSServiceRef ref = nullptr;
    };

    //==============================================================================
    BonjourService::BonjourService (std::string serviceType, std::string serviceName, std::string serviceDomain)
        : type (std::move (serviceType))
        , name (std::move (serviceName))
        , domain (std::move (serviceDomain))
    {
    }

    BonjourService::~BonjourService()
    {
        if (registration == nullptr)
            return;

        // The replies must no longer be read before the reference is released: the library does not
        // allow processing a reply and deallocating at the same time.
        replies.reset();
        registration.reset();
    }

    std::string BonjourService::shortenName (const std::string& name, std::size_t maxBytes)
    {
        if (name.size() <= maxBytes)
            return name;

        // Back off to the first byte of a character, so that no UTF-8 sequence is cut in two.
        auto end = maxBytes;

        while (end > 0 && (static_cast<unsigned char> (name[end]) & 0xC0) == 0x80)
            --end;

        return name.substr (0, end);
    }

    bool BonjourService::registerAsync (Callback newCallback, int portNetworkOrder)
    {
        if (registration != nullptr)
            return false;

        auto newRegistration = std::make_unique<Registration>();

        // Replies are only delivered by DNSServiceProcessResult once the replies are watched, which
        // they are not yet, so the callback can be set before registering.
        callback = std::move (newCallback);

        const auto result = DNSServiceRegister (&newRegistration->ref,
                                                0,
                                                kDNSServiceInterfaceIndexAny,
                                                name.c_str(),
                                                type.c_str(),
                                                domain.empty() ? nullptr : domain.c_str(),
                                                nullptr,
                                                static_cast<std::uint16_t> (portNetworkOrder),
                                                0,
                                                nullptr,
                                                &Registration::onReply,
                                                this);

        startError = result;

        if (result != kDNSServiceErr_NoError)
        {
            newRegistration->ref = nullptr;
            callback = nullptr;
            return false;
        }

        replies = ReadinessThread::watch (DNSServiceRefSockFD (newRegistration->ref), [this, &r = *newRegistration]
                                          { return processReply (r); });

        if (replies == nullptr)
        {
            callback = nullptr;
            return false; // newRegistration withdraws the service as it goes
        }

        registration = std::move (newRegistration);
        return true;
    }

    bool BonjourService::meansNoDaemon (int errorCode)
    {
        // Avahi's compatibility layer answers "unknown" at once when no daemon runs.
        return errorCode == kDNSServiceErr_Unknown;
    }

    std::string BonjourService::getRegisteredName() const
    {
        std::lock_guard<std::mutex> lock (nameLock);
        return registeredName;
    }

    void BonjourService::handleReply (int errorCode, const char* confirmedName)
    {
        const bool ok = errorCode == kDNSServiceErr_NoError;

        if (ok && confirmedName != nullptr)
        {
            std::lock_guard<std::mutex> lock (nameLock);
            registeredName = confirmedName;
        }

        if (callback)
            callback (*this, ok, ok ? std::string() : errorText (errorCode));
    }

    bool BonjourService::processReply (const Registration& r)
    {
        const auto result = DNSServiceProcessResult (r.ref);

        // The daemon went away: the registration is over, and the socket would stay readable.
        if (result != kDNSServiceErr_NoError)
        {
            handleReply (result, nullptr);
            return false;
        }

        return true;
    }
} // namespace rigshot
