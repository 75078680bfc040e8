#include "cloud/JobWebStream.h"

JobWebStream::JobWebStream (const juce::URL& url, bool usePostData, juce::ThreadPoolJob* jobToFollow)
    : stream (url, usePostData)
    , job (jobToFollow)
{
    stream.withConnectionTimeout (connectTimeoutMs).withProgressTimeout (progressTimeoutMs);

    if (job != nullptr)
        job->addListener (this);

    // A stop signalled before the listener was added has cancelled nothing yet.
    if (wasCancelled())
        stream.cancel();
}

JobWebStream::~JobWebStream()
{
    // Waits for a cancel that is under way on another thread before the stream goes.
    if (job != nullptr)
        job->removeListener (this);
}

bool JobWebStream::connect()
{
    // A cancelled stream fails at once, and never connects again when asked for its status.
    return stream.connect (nullptr) && ! stream.isError() && ! wasCancelled();
}

bool JobWebStream::readAll (juce::MemoryBlock& out, std::size_t maxBytes)
{
    out.reset();

    if (const auto announced = stream.getTotalLength(); announced > (juce::int64) maxBytes)
        return false;

    juce::MemoryOutputStream sink (out, false);
    juce::HeapBlock<char> buffer (65536);

    while (! stream.isExhausted() && ! wasCancelled())
    {
        const auto read = stream.read (buffer.get(), 65536);

        if (read <= 0)
            break;

        if (sink.getDataSize() + (std::size_t) read > maxBytes)
        {
            sink.flush();
            out.reset();
            return false;
        }

        sink.write (buffer.get(), (std::size_t) read);
    }

    sink.flush();

    if (wasCancelled() || stream.isError())
    {
        out.reset();
        return false;
    }

    return true;
}

void JobWebStream::exitSignalSent()
{
    stream.cancel();
}
