#pragma once

#include <string>

namespace brindle::test {

// Another process of this test program that puts a fixture on the clipboard and stays alive,
// holding it there, until this object goes: Wine empties the clipboard soon after the last
// process that could own it exits.
class ClipboardWriter {
public:
    // Starts the writer of `fixture` (see runClipboardWriter) and waits until it has written.
    explicit ClipboardWriter(const std::string& fixture);
    ~ClipboardWriter();
    ClipboardWriter(const ClipboardWriter&) = delete;
    ClipboardWriter& operator=(const ClipboardWriter&) = delete;

    // What the writer said: "written", "refused" or "holding".
    const std::string& report() const { return _report; }

private:
    void* _process = nullptr;
    void* _input = nullptr; // closing it lets the writer end
    std::string _report;
};

// The writer's side, run by main for "--write-clipboard <fixture>". Fixtures: "dib" (the 2 x 2
// bitmap of fixtureRgba as CF_DIB), "dibv5-and-dib" (a 1 x 1 red CF_DIBV5 beside a 1 x 1 blue
// CF_DIB), "text", "text-excluded", "text-history-0", "text-history-1" (the text "fixture" with
// the secret marker formats), "hold-open" (opens the clipboard and keeps it open).
int runClipboardWriter(const std::string& fixture);

// The pixels of the "dib" fixture, RGBA, top row first: opaque, as a DIB holds no alpha.
inline const std::string fixtureRgba{"\x10\x20\x30\xFF\x40\x50\x60\xFF\x70\x80\x90\xFF\xA0\xB0\xC0\xFF", 16};

} // namespace brindle::test
