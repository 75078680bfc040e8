// Writes the fuzz targets' seed corpus into <folder>/<target>/: saved states made by a real
// processor in both modes, real requests of the phone app, real EXIF headers. Keep it small:
// the fuzzer grows its own corpus from these.
//   rigshot_fuzz_seeds tests/fuzz/corpus
#include "FuzzSupport.h"
#include "local/LocalPictureStore.h"
#include "state/InstanceState.h"

#include "support/TestPictures.h"

#include <iostream>

namespace
{
    // Set by main before any seed is written; every target folder is created under it.
    juce::File outputRoot;

    // Creates the target's folder on demand. A failed write ends the program with status 1, so a
    // partial corpus is never followed by the success message.
    void write (const char* target, const char* name, const void* data, std::size_t size)
    {
        const auto folder = outputRoot.getChildFile (target);
        folder.createDirectory();

        if (! folder.getChildFile (name).replaceWithData (data, size))
        {
            std::cerr << "cannot write " << target << "/" << name << "\n";
            std::exit (1);
        }
    }

    // Writes the block's bytes exactly; no conversion is applied.
    void write (const char* target, const char* name, const juce::MemoryBlock& bytes)
    {
        write (target, name, bytes.getData(), bytes.getSize());
    }

    // Writes the string's bytes by size, so the leading NUL read-size byte and a JPEG's binary
    // body inside request seeds survive intact.
    void write (const char* target, const char* name, const std::string& text)
    {
        write (target, name, text.data(), text.size());
    }

    std::string dataUrl (const juce::MemoryBlock& bytes)
    {
        return testing_support::toDataUrl (bytes);
    }

    // Four variants of one picture: no EXIF, EXIF in each byte order (the third argument true for
    // the one named big-endian), and an XMP segment ahead of the EXIF one, so the reader must walk
    // past a segment that is not EXIF.
    void jpegOrientationSeeds (const juce::MemoryBlock& jpeg)
    {
        write ("jpeg_orientation", "plain.jpg", jpeg);
        write ("jpeg_orientation", "exif-6-little-endian.jpg", testing_support::withExifOrientation (jpeg, 6));
        write ("jpeg_orientation", "exif-3-big-endian.jpg", testing_support::withExifOrientation (jpeg, 3, true));
        write ("jpeg_orientation", "xmp-then-exif-8.jpg", testing_support::withXmpThenExif (jpeg, 8));
    }

    // Both states come from the shared processor, reset before each mode so nothing of the first
    // state leaks into the second, and reset again at the end.
    void savedStateSeeds (const juce::MemoryBlock& jpeg)
    {
        auto& processor = fuzzing::processor();

        // Local mode: two pictures from the phone, one with a description.
        fuzzing::resetProcessor();
        // The first picture carries orientation 6 and a description; the second has no EXIF and an
        // empty options object, so no description.
        processor.insertLocalPicture ("phone-1", dataUrl (testing_support::withExifOrientation (jpeg, 6)), { { "description", "Amp settings" } });
        processor.insertLocalPicture ("phone-2", dataUrl (jpeg), nlohmann::json::object());
        juce::MemoryBlock local;
        processor.getStateInformation (local);
        write ("saved_state", "local-two-pictures.state", local);

        // Cloud mode: a selected track of a project with one picture.
        fuzzing::resetProcessor();
        // Mode 1 with ids and titles that match the project document set next, so the selection
        // names a track that exists there.
        processor.getState().with ([] (juce::ValueTree& tree)
                                   {
                                tree.setProperty ("mode", 1, nullptr);
                                tree.setProperty ("selectedUserAccountId", "acc-1", nullptr);
                                tree.setProperty ("selectedProjectId", "p1", nullptr);
                                tree.setProperty ("selectedProjectTitle", "Album", nullptr);
                                tree.setProperty ("selectedVersionId", "v1", nullptr);
                                tree.setProperty ("selectedVersionTitle", "Mix 1", nullptr);
                                tree.setProperty ("selectedTrackId", "t1", nullptr);
                                tree.setProperty ("selectedTrackTitle", "Guitars", nullptr); });
        // The picture's url is never fetched here; its bytes are put into the store directly
        // below.
        processor.setProjects (nlohmann::json::parse (R"({"projects":{"p1":{"id":"p1","title":"Album","versions":{"v1":{"id":"v1",
            "title":"Mix 1","tracks":{"t1":{"id":"t1","title":"Guitars","pictures":{"pic-1":{"id":"pic-1","description":"Pedalboard",
            "inserted_at":"2026-12-01T10:00:00Z","url":"http://127.0.0.1:9/pic-1.jpg"}}}}}}}}})"));
        {
            auto& store = processor.getPictureStore();
            // Stores the JPEG under pic-1 as if it had been downloaded, passing the generation
            // read from the same store at that moment.
            store.putDownloaded ("pic-1", LocalPictureStore::share (jpeg), nullptr, store.getGeneration());
        }
        juce::MemoryBlock cloud;
        processor.getStateInformation (cloud);
        write ("saved_state", "cloud-selected-track.state", cloud);
        fuzzing::resetProcessor();
    }

    void lanRequestSeeds (const juce::MemoryBlock& jpeg)
    {
        // Content-Length is computed from the body as built, so it matches byte for byte.
        const std::string body = R"({"id":"phone-1","picture":{"dataUrl":")" + dataUrl (testing_support::withExifOrientation (jpeg, 6))
                                 + R"("},"description":"Amp settings"})";
        const std::string post = "POST /picture HTTP/1.1\r\nHost: 127.0.0.1:9000\r\nContent-Type: application/json\r\nContent-Length: "
                                 + std::to_string (body.size()) + "\r\n\r\n" + body;

        // The first byte is the read size; 0 delivers everything at once.
        write ("lan_request", "post-picture", std::string (1, '\0') + post);

        // The same body sent with Expect: 100-continue and chunked transfer coding instead of a
        // Content-Length.
        std::string chunked = "POST /picture HTTP/1.1\r\nHost: 127.0.0.1:9000\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Splits the body into two chunks. For a 300-byte body each half is 150 bytes, written as
        // the hex size line "96" then the data then CRLF.
        const auto half = body.size() / 2;
        for (const auto& part : { body.substr (0, half), body.substr (half) })
        {
            char size[16];
            std::snprintf (size, sizeof (size), "%zx\r\n", part.size());
            chunked += size + part + "\r\n";
        }
        // The zero-size chunk and the empty trailer end the body.
        chunked += "0\r\n\r\n";
        // A read size of 7 makes the server receive the headers and the chunk size lines split
        // across many small reads.
        write ("lan_request", "post-picture-chunked-in-small-reads", std::string (1, '\x07') + chunked);

        // A description of null and a data URL with only four payload characters.
        const std::string refused = R"({"id":"phone-2","picture":{"dataUrl":"data:image/jpeg;base64,AAAA"},"description":null})";
        // Three requests in one stream, as the file name says: a GET of /status, the refused
        // picture, then a body that is not valid JSON (a member without a key) sent with
        // Connection: close.
        const std::string pipelined = "GET /status HTTP/1.1\r\nHost: a\r\n\r\n"
                                      "POST /picture HTTP/1.1\r\nHost: a\r\nContent-Length: "
                                      + std::to_string (refused.size()) + "\r\n\r\n" + refused
                                      + "POST /picture HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: 13\r\n\r\n{\"id\":\"x\",1}";
        write ("lan_request", "pipelined-404-refused-malformed", std::string (1, '\0') + pipelined);

        // The capture page's upload (the file's bytes as they are), its description, its title.
        const auto photo = testing_support::withExifOrientation (jpeg, 6);
        // Every capture request carries this header with the fuzzing secret.
        const std::string link = std::string ("X-Rigshot-Link: ") + fuzzing::captureSecret + "\r\n";
        const std::string description = R"({"description":"Amp settings"})";
        // Three requests pipelined on one connection: the JPEG's raw bytes with a file name and a
        // percent-encoded description header, a PUT of a JSON description to a 64-character id
        // made of 'a', and a GET of the info that closes the connection.
        const std::string captured = "POST /api/capture/picture HTTP/1.1\r\nHost: a\r\n" + link
                                     + "Content-Type: image/jpeg\r\nX-Rigshot-File-Name: IMG_0001.JPG\r\nX-Rigshot-Description: Amp%20settings\r\nContent-Length: "
                                     + std::to_string (photo.getSize()) + "\r\n\r\n" + std::string (static_cast<const char*> (photo.getData()), photo.getSize())
                                     + "PUT /api/capture/picture/" + std::string (64, 'a') + "/description HTTP/1.1\r\nHost: a\r\n" + link
                                     + "Content-Length: " + std::to_string (description.size()) + "\r\n\r\n" + description
                                     + "GET /api/capture/info HTTP/1.1\r\nHost: a\r\n" + link + "Connection: close\r\n\r\n";
        write ("lan_request", "capture-upload-describe-info", std::string (1, '\0') + captured);
    }

    void localPicturesSeeds()
    {
        // Two well-formed records, one with a description and one with null.
        write ("local_pictures", "two-pictures.json", std::string (R"({"a":{"inserted_at":"2026-12-13T10:00:00.000Z","type":"picture","description":"Amp settings","position":0},)"
                                                                   R"("b":{"inserted_at":"2026-12-13T10:05:00.000Z","type":"picture","description":null,"position":1}})"));
        // Positions of the wrong JSON types (boolean, fraction, string) and timestamps that do not
        // parse, for the reader's handling of loose input.
        write ("local_pictures", "loose-types.json", std::string (R"({"b":{"inserted_at":"x","type":"picture","position":true},"a":{"inserted_at":"y","type":"picture","position":2.5},)"
                                                                  R"("c":{"inserted_at":"z","type":"picture","position":"1"}})"));
        // A document that is JSON null rather than an object.
        write ("local_pictures", "null.json", std::string ("null"));
        // Records with marks inside: a pin carrying its number and a knob carrying its value, the
        // pairing MarksDocumentFuzz checks for.
        write ("local_pictures", "marked.json", std::string (R"({"a":{"inserted_at":"2026-12-13T10:00:00.000Z","type":"picture","description":null,"position":0,)"
                                                             R"("marks":[{"kind":"pin","points":[[0.25,0.1]],"color":"#e53935","width":1,"number":1}]},)"
                                                             R"("b":{"inserted_at":"2026-12-13T10:05:00.000Z","type":"picture","position":1,)"
                                                             R"("marks":[{"kind":"knob","points":[[0.5,0.5]],"color":"#43a047","width":2,"value":"2:30"}]}})"));
    }

    void marksDocumentSeeds()
    {
        write ("marks_document", "every-kind.json", std::string (R"([{"kind":"arrow","points":[[0.3,0.55],[0.42,0.31]],"color":"#fdd835","width":2,"text":"Bright on"},)"
                                                                 R"({"kind":"ellipse","points":[[0.395,0.15],[0.485,0.29]],"color":"#fdd835","width":2},)"
                                                                 R"({"kind":"rect","points":[[0.14,0.34],[0.86,0.86]],"color":"#1e88e5","width":1},)"
                                                                 R"({"kind":"line","points":[[0.55,0.7],[0.6,0.62],[0.66,0.72]],"color":"#ffffff","width":1},)"
                                                                 R"({"kind":"text","points":[[0.18,0.76]],"color":"#ffffff","width":2,"text":"Cab: 57 off-axis, 2 cm"},)"
                                                                 R"({"kind":"pin","points":[[0.22,0.12]],"color":"#e53935","width":2,"number":1},)"
                                                                 R"({"kind":"knob","points":[[0,1]],"color":"#43a047","width":2,"value":"12:55","text":"Gain \u00e9\ud83c\udf9b"}])"));
        // An empty list, which readAll in MarksDocumentFuzz must map to no entry.
        write ("marks_document", "empty.json", std::string ("[]"));
        // A member the reader does not know, integers written as 1.0 and 2.0, and coordinates just
        // inside both edges.
        write ("marks_document", "unknown-members.json", std::string (R"([{"kind":"pin","points":[[1e-4,0.99995]],"color":"#000000","width":1.0,"number":2.0,"value":"1:00","later":{"a":[1]}}])"));
    }
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument, the corpus folder; anything else prints the usage and returns 2.
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <corpus folder>\n";
        return 2;
    }

    // A relative folder is taken from the current working directory.
    outputRoot = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // Done before savedStateSeeds uses the shared processor.
    fuzzing::initialise();

    // One 16 x 12 pattern image, encoded once; every picture seed is built from it, so the corpus
    // stays small.
    const auto jpeg = testing_support::encodeJpeg (testing_support::makePatternImage (16, 12));
    jpegOrientationSeeds (jpeg);
    savedStateSeeds (jpeg);
    lanRequestSeeds (jpeg);
    localPicturesSeeds();
    marksDocumentSeeds();

    std::cout << "seeds written to " << outputRoot.getFullPathName() << "\n";
    return 0;
}
