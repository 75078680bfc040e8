#include "lan/SanitizerBuildWarnings.h"

#include "lan/ServingThread.h"

#include "lan/SpareBody.h"

#include <utility>

namespace rigshot
{
    SpareBody::SpareBody (asio::io_context& context, std::chrono::milliseconds keepFor)
        : io (context)
        , lifetime (keepFor)
    {
    }

    std::string SpareBody::take (std::size_t bytes)
    {
        std::string taken;

        if (bytes < smallestKept)
            return taken;

        {
            const std::scoped_lock hold (lock);

            if (kept.capacity() < bytes)
                return taken;

            taken.swap (kept);
            lastUsed = Clock::now();
        }

        taken.clear();
        return taken;
    }

    void SpareBody::keep (std::string&& body)
    {
        std::string smaller; // freed below, with the lock released
        smaller.swap (body);

        if (smaller.capacity() < smallestKept)
            return;

        {
            const std::scoped_lock hold (lock);

            if (smaller.capacity() > kept.capacity())
                smaller.swap (kept);

            lastUsed = Clock::now();
        }

        asio::post (io, [this]
                    { expireLater(); });
    }

    std::size_t SpareBody::keptBytes() const
    {
        const std::scoped_lock hold (lock);
        return kept.capacity() >= smallestKept ? kept.capacity() : 0;
    }

    void SpareBody::expireLater()
    {
        if (expiryArmed)
            return;

        expiryArmed = true;
        expiry.expires_after (lifetime);
        expiry.async_wait ([this] (std::error_code error)
                           {
                               expiryArmed = false;

                               if (error)
                                   return;

                               std::string expired;
                               bool stillUsed = false;
                               {
                                   const std::scoped_lock hold (lock);
                                   stillUsed = Clock::now() - lastUsed < lifetime;

                                   if (! stillUsed)
                                       expired.swap (kept);
                               }

                               if (stillUsed)
                                   expireLater(); });
    }
} // namespace rigshot
