#include "lan/SanitizerBuildWarnings.h"

#include "lan/ServingThread.h"

#include <pthread.h>

#include <mutex>

namespace rigshot
{
    std::shared_ptr<ServingThread> ServingThread::acquire()
    {
        static std::mutex lock;
        static std::weak_ptr<ServingThread> shared;

        const std::scoped_lock hold (lock);

        if (auto running = shared.lock())
            return running;

        // A thread still ending after the last release may briefly run beside this new one.
        std::shared_ptr<ServingThread> made (new ServingThread());
        shared = made;
        return made;
    }

    ServingThread::ServingThread()
        : keepRunning (asio::make_work_guard (io))
    {
        thread = std::thread ([this]
                              {
                                  ::pthread_setname_np (::pthread_self(), "rigshot serve");

                                  // A handler that throws costs its own connection, never every server's.
                                  for (;;)
                                  {
                                      try
                                      {
                                          io.run();
                                          return;
                                      }
                                      catch (...)
                                      {
                                      }
                                  } });
    }

    ServingThread::~ServingThread()
    {
        keepRunning.reset();
        io.stop();
        thread.join();
    }
} // namespace rigshot
