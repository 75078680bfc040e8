#include "lan/SanitizerBuildWarnings.h"

#include "lan/ServingThread.h"

#include "utils/ProcessWide.h"

#include <pthread.h>

namespace rigshot
{
    std::shared_ptr<ServingThread> ServingThread::acquire()
    {
        return processWide<ServingThread> ([]
                                           { return new ServingThread(); });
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
