/*
 * Starts the test program a second time so that another process owns the clipboard, and holds both
 * sides of that exchange. The ClipboardWriter constructor launches its own executable with
 * "--write-clipboard" and a fixture name, with pipes as the child's standard input and output, and
 * reads one line of report. In the child, runClipboardWriter looks up the fixture's formats and
 * puts them on the clipboard, or just opens it, prints that line and then blocks on its input. The
 * destructor closes the input pipe, which ends the child's loop, and waits for the process to
 * exit.
 */
#include "ClipboardWriter.h"

#include "platform/DibPixels.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <utility>
#include <vector>
#include <windows.h>

namespace brindle::test {
namespace {

std::string dibOf(int width, int height, const std::string& rgba) {
    std::string dib(dibSizeFor(width, height), '\0');
    writeDib(width, height, reinterpret_cast<const unsigned char*>(rgba.data()),
             reinterpret_cast<unsigned char*>(dib.data()));
    return dib;
}

// A 1 x 1 BITMAPV5HEADER bitmap, 32 bits, BI_BITFIELDS with the usual masks.
std::string dibV5Of(const std::string& bgra) {
    // Header fields that no put call below sets stay zero.
    std::string dib(124, '\0');
    const auto put = [&dib](std::size_t offset, std::uint32_t value) {
        std::memcpy(&dib[offset], &value, 4);
    };
    put(0, 124);
    put(4, 1);
    put(8, 1);
    // Two 16-bit fields written as one value: 1 | 32 << 16 is 0x00200001, stored low byte first as
    // 01 00 20 00.
    put(12, 1 | 32 << 16); // planes, bit count
    put(16, 3);            // BI_BITFIELDS
    put(20, 4);
    // Red, green, blue and alpha masks, read against a little-endian pixel: the bytes 00 00 FF FF
    // make 0xFFFF0000, so red and alpha are full.
    put(40, 0x00FF0000);
    put(44, 0x0000FF00);
    put(48, 0x000000FF);
    put(52, 0xFF000000);
    return dib + bgra;
}

std::string utf16z(const std::u16string& text) {
    // The size takes in the terminating null that CF_UNICODETEXT requires: "fixture" has 7
    // characters and gives 16 bytes.
    return {reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(char16_t)};
}

std::string dword(DWORD value) {
    return {reinterpret_cast<const char*>(&value), sizeof value};
}

UINT registered(const wchar_t* name) {
    return RegisterClipboardFormatW(name);
}

// A window of this process to open the clipboard for: Wine lets opens without a window share
// the clipboard, while an open for a window excludes every other.
HWND messageWindow() {
    return CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Puts every format with its bytes on the clipboard at once, as one owner.
bool putFormats(const std::vector<std::pair<UINT, std::string>>& formats) {
    if (!OpenClipboard(messageWindow())) {
        return false;
    }
    // Emptying makes our window the clipboard's owner, so it has to come before SetClipboardData.
    bool ok = EmptyClipboard() != 0;
    for (const auto& [format, bytes] : formats) {
        // After an earlier failure ok is false, block stays null and the loop ends in the branch
        // below.
        HGLOBAL block = ok ? GlobalAlloc(GMEM_MOVEABLE, bytes.size()) : nullptr;
        void* address = block ? GlobalLock(block) : nullptr;
        if (!address) {
            ok = false;
            if (block) {
                GlobalFree(block);
            }
            break;
        }
        std::memcpy(address, bytes.data(), bytes.size());
        GlobalUnlock(block);
        // On success the system owns the block and it must not be freed here; on failure it is
        // still ours.
        if (!SetClipboardData(format, block)) {
            GlobalFree(block);
            ok = false;
        }
    }
    CloseClipboard();
    return ok;
}

std::vector<std::pair<UINT, std::string>> formatsOf(const std::string& fixture) {
    const std::string text = utf16z(u"fixture");
    if (fixture == "dib") {
        return {{CF_DIB, dibOf(2, 2, fixtureRgba)}};
    }
    if (fixture == "dibv5-and-dib") {
        // The same four bytes are BGRA for dibV5Of, so red, but RGBA for dibOf, so blue. The
        // explicit length is needed because the bytes start with a null.
        return {{CF_DIBV5, dibV5Of({"\x00\x00\xFF\xFF", 4})}, {CF_DIB, dibOf(1, 1, {"\x00\x00\xFF\xFF", 4})}};
    }
    if (fixture == "text") {
        return {{CF_UNICODETEXT, text}};
    }
    if (fixture == "text-excluded") {
        return {{CF_UNICODETEXT, text},
                {registered(L"ExcludeClipboardContentFromMonitorProcessing"), dword(0)}};
    }
    if (fixture == "text-history-0") {
        return {{CF_UNICODETEXT, text}, {registered(L"CanIncludeInClipboardHistory"), dword(0)}};
    }
    if (fixture == "text-history-1") {
        return {{CF_UNICODETEXT, text}, {registered(L"CanIncludeInClipboardHistory"), dword(1)}};
    }
    throw std::invalid_argument("unknown clipboard fixture " + fixture);
}

// Takes over the handle: the original is closed, so the caller must go on with the returned one.
HANDLE duplicated(HANDLE handle, bool inheritable) {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, inheritable,
                    DUPLICATE_SAME_ACCESS);
    CloseHandle(handle);
    return copy;
}

} // namespace

int runClipboardWriter(const std::string& fixture) {
    bool holding = false;
    if (fixture == "hold-open") {
        holding = OpenClipboard(messageWindow()) != 0;
        // The flush of std::endl matters: the parent waits for this line while we stay alive.
        std::cout << (holding ? "holding" : "refused") << std::endl;
    } else {
        std::cout << (putFormats(formatsOf(fixture)) ? "written" : "refused") << std::endl;
    }
    // Alive until the test closes our input.
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    if (holding) {
        CloseClipboard();
    }
    return 0;
}

ClipboardWriter::ClipboardWriter(const std::string& fixture) {
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --write-clipboard ";
    // Widens character by character, which suits the ASCII names of the fixtures.
    commandLine.append(fixture.begin(), fixture.end());

    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    HANDLE outputRead = nullptr;
    HANDLE outputWrite = nullptr;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&inputRead, &inputWrite, &inherit, 0) ||
        !CreatePipe(&outputRead, &outputWrite, &inherit, 0)) {
        throw std::runtime_error("CreatePipe failed");
    }
    // Our own ends stay out of the child, so closing them is seen there.
    inputWrite = duplicated(inputWrite, false);
    outputRead = duplicated(outputRead, false);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = outputWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    const bool started = CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &child);
    // With our copies of the child's ends closed, a child that dies breaks the pipe and the read
    // below ends.
    CloseHandle(inputRead);
    CloseHandle(outputWrite);
    if (!started) {
        CloseHandle(inputWrite);
        CloseHandle(outputRead);
        throw std::runtime_error("CreateProcessW failed");
    }
    CloseHandle(child.hThread);
    _process = child.hProcess;
    _input = inputWrite;

    // The writer's one line; a writer that died closes the pipe and leaves it empty.
    char c = 0;
    DWORD got = 0;
    // Stops at the line break, not at the end of the pipe, which stays open while the child lives.
    while (ReadFile(outputRead, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
        if (c != '\r') {
            _report += c;
        }
    }
    CloseHandle(outputRead);
}

ClipboardWriter::~ClipboardWriter() {
    // Closing comes first: the child ends only when its input does, so waiting before that would
    // hang.
    CloseHandle(_input);
    WaitForSingleObject(_process, INFINITE);
    CloseHandle(_process);
}

} // namespace brindle::test
