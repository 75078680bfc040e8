#pragma once

#include "cloud/JobWebStream.h"

#include <juce_core/juce_core.h>

// A blocking JSON request to the cloud service. Copies are cheap and independent, so one
// prototype carrying the common headers can be copied for every call.
class RestRequest
{
public:
    struct Response
    {
        juce::Result result = juce::Result::ok();
        juce::StringPairArray headers;
        juce::var body;
        juce::String bodyAsString;
        int status = 0;
    };

    RestRequest();
    RestRequest (const RestRequest& other);
    RestRequest& operator= (const RestRequest& other);

    // Replaces a header of the same name (any case) where it stands, or appends a new one.
    RestRequest& header (const juce::String& name, const juce::String& value);
    RestRequest& method (const juce::String& newMethod);
    RestRequest& endpoint (const juce::String& url);
    RestRequest& field (const juce::String& name, const juce::var& value);

    const juce::StringPairArray& getHeaders() const noexcept { return headers; }
    const juce::String& getMethod() const noexcept { return verb; }
    const juce::String& getEndpoint() const noexcept { return url; }
    juce::String getBodyText() const;
    juce::String getHeadersText() const;

    Response execute();

    Response response;

private:
    juce::StringPairArray headers{ true };
    juce::String verb{ "GET" };
    juce::String url;
    juce::DynamicObject::Ptr fields{ new juce::DynamicObject() };
};
