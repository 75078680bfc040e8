#pragma once

#include <juce_core/juce_core.h>

// No picture file is larger; a download announcing or sending more is refused, the same cap
// as for a picture posted on the local network.
constexpr std::size_t maxDownloadBytes = 128u * 1024u * 1024u;

// Every request gives up when no connection is made within connectTimeoutMs, and when it goes
// progressTimeoutMs without progress once connected (waiting for the answer to begin included):
// an unreachable or stalled service must not hold a job, or the user, for ever, while a service
// that is slow to answer still gets its answer through.
constexpr int connectTimeoutMs = 10000;
constexpr int progressTimeoutMs = 30000;

// A web stream opened on a pool job (or on any other thread, without one) whose exit signal
// cancels it, while it connects as well as while it reads. A processor being destroyed signals
// its jobs and waits for them: a stalled server must neither hold up the host's message thread
// nor make the pool kill a thread in the middle of a transfer, which ends the whole process.
class JobWebStream : private juce::Thread::Listener
{
public:
    JobWebStream (const juce::URL& url, bool usePostData, juce::ThreadPoolJob* job = juce::ThreadPoolJob::getCurrentThreadPoolJob());
    ~JobWebStream() override;

    JobWebStream (const JobWebStream&) = delete;
    JobWebStream& operator= (const JobWebStream&) = delete;

    // Set the stream's options first. False when no response came, or when the job was told to stop.
    bool connect();
    bool wasCancelled() const { return job != nullptr && job->shouldExit(); }

    // Reads the whole answer into out. False when it is longer than maxBytes, when the job was
    // told to stop, or when the connection broke before the announced length arrived.
    bool readAll (juce::MemoryBlock& out, std::size_t maxBytes);

    juce::WebInputStream stream;

private:
    void exitSignalSent() override;

    juce::ThreadPoolJob* const job;
};
