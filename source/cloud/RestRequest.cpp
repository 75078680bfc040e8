#include "cloud/RestRequest.h"

#include "cloud/ApiUtils.h"
#include "utils/NestingDepth.h"

RestRequest::RestRequest() = default;

RestRequest::RestRequest (const RestRequest& other)
    : response (other.response)
    , headers (other.headers)
    , verb (other.verb)
    , url (other.url)
    , fields (other.fields->clone().release())
{
}

RestRequest& RestRequest::operator= (const RestRequest& other)
{
    if (this != &other)
    {
        response = other.response;
        headers = other.headers;
        verb = other.verb;
        url = other.url;
        fields = other.fields->clone().release();
    }

    return *this;
}

RestRequest& RestRequest::header (const juce::String& name, const juce::String& value)
{
    headers.set (name, value);
    return *this;
}

RestRequest& RestRequest::method (const juce::String& newMethod)
{
    verb = newMethod;
    return *this;
}

RestRequest& RestRequest::endpoint (const juce::String& newUrl)
{
    url = newUrl;
    return *this;
}

RestRequest& RestRequest::field (const juce::String& name, const juce::var& value)
{
    fields->setProperty (name, value);
    return *this;
}

juce::String RestRequest::getBodyText() const
{
    if (fields->getProperties().isEmpty())
        return {};

    return juce::JSON::toString (juce::var (fields.get()),
                                 juce::JSON::FormatOptions{}
                                     .withSpacing (juce::JSON::Spacing::multiLine)
                                     .withIndentLevel (0)
                                     .withMaxDecimalPlaces (20));
}

juce::String RestRequest::getHeadersText() const
{
    juce::String text;

    for (int i = 0; i < headers.size(); ++i)
        text << headers.getAllKeys()[i] << ": " << headers.getAllValues()[i] << "\n";

    return text;
}

namespace
{
    // libcurl drops a custom header written as "Name:" with nothing after it; "Name;" is its
    // form for a header that must go out with an empty value.
    juce::String headersForTransport (const juce::StringPairArray& headers)
    {
        juce::String text;

        for (int i = 0; i < headers.size(); ++i)
        {
            // A line break inside a value would start a header of its own.
            const auto name = headers.getAllKeys()[i].removeCharacters ("\r\n");
            const auto value = headers.getAllValues()[i].removeCharacters ("\r\n");

            if (value.trim().isEmpty())
                text << name << ";\n";
            else
                text << name << ": " << value << "\n";
        }

        return text;
    }
} // namespace

RestRequest::Response RestRequest::execute()
{
    const bool hasBody = ! fields->getProperties().isEmpty();
    auto target = juce::URL (url);

    if (hasBody)
        target = target.withPOSTData (getBodyText());

    Response result;

    // Five redirects, the request's own method, and the stream's time-outs.
    // The token goes over https or to this machine only; elsewhere the request goes without it.
    auto sentHeaders = headers;

    if (! mayCarryToken (url))
        sentHeaders.remove ("Authorization");

    JobWebStream web (target, hasBody);
    web.stream.withExtraHeaders (headersForTransport (sentHeaders))
        .withNumRedirectsToFollow (5)
        .withCustomRequestCommand (verb);

    if (web.connect())
    {
        result.headers = web.stream.getResponseHeaders();
        juce::MemoryBlock body;
        web.readAll (body, maxDownloadBytes);
        result.bodyAsString = body.toString();

        // Every reader of an answer parses it, recursing once per level: an answer nested deeper
        // than the service ever sends is no answer at all.
        if (NestingDepth::jsonExceeds ({ static_cast<const char*> (body.getData()), body.getSize() }))
        {
            result.bodyAsString = {};
            result.result = juce::Result::fail ("The answer is nested too deeply");
        }
        else
        {
            result.result = juce::JSON::parse (result.bodyAsString, result.body);
        }
    }
    else
    {
        result.result = juce::Result::fail ("HTTP request failed, check your internet connection");
    }

    // The transport reports -1 when it never got as far as a response.
    result.status = juce::jmax (0, web.stream.getStatusCode());

    // Half an answer cut off by a stop is no answer.
    if (web.wasCancelled())
    {
        result = Response{};
        result.result = juce::Result::fail ("HTTP request failed, check your internet connection");
    }

    response = result;
    return result;
}
