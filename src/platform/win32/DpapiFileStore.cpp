/*
 * Stores small secrets as files that Windows data protection has encrypted. Writing seals the
 * value in memory first and then swaps the finished file into place, so plain text never reaches
 * the disk here. Reading goes the other way: it loads the whole file and unseals it, and treats
 * only a missing file or folder as no secret. Both directions must pass the same entropy text, or
 * the sealed bytes do not open. Failures of the system calls surface as Win32Error.
 */
#include "platform/win32/DpapiFileStore.h"

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Error.h"

#include <windows.h>
// Needs the types of windows.h.
#include <wincrypt.h>

namespace brindle {
namespace {

// Ties the sealed bytes to this program, so another program's blob does not open as ours.
constexpr char entropyText[] = "brindle.keystore.v1";

// Opens with share mode 0, so while this object lives no one else can open the file, and opening
// fails if another handle is already in the way.
class OpenFile {
public:
    OpenFile(const std::u16string& path, DWORD access, DWORD disposition)
        : _handle(CreateFileW(wide(path), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~OpenFile() {
        if (_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(_handle);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    HANDLE handle() const { return _handle; }
    explicit operator bool() const { return _handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE _handle;
};

// The output blob of CryptProtectData or CryptUnprotectData, freed with LocalFree.
struct SystemBlob {
    // Starts out null because LocalFree accepts null: when the call fails without filling the
    // blob, the destructor still has nothing to free.
    DATA_BLOB blob{0, nullptr};
    ~SystemBlob() { LocalFree(blob.pbData); }
    std::string bytes() const { return {reinterpret_cast<const char*>(blob.pbData), blob.cbData}; }
};

// Borrows the bytes without copying them, so they must outlive the blob. The const_cast is there
// because DATA_BLOB has no const form; the calls below only read their inputs.
DATA_BLOB blobOf(std::string_view bytes) {
    return {DWORD(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

std::string seal(std::string_view value) {
    DATA_BLOB in = blobOf(value);
    // The length comes from the string_view, so the terminating null is not part of the entropy.
    // Changing this text makes every file sealed before unreadable.
    DATA_BLOB entropy = blobOf(entropyText);
    SystemBlob out;
    if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
        throw Win32Error("CryptProtectData", GetLastError());
    }
    return out.bytes();
}

std::string unseal(std::string_view sealed) {
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB entropy = blobOf(entropyText);
    SystemBlob out;
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
        throw Win32Error("CryptUnprotectData", GetLastError());
    }
    return out.bytes();
}

std::string readAll(const std::u16string& path) {
    const OpenFile file(path, GENERIC_READ, OPEN_EXISTING);
    if (!file) {
        throw Win32Error("CreateFileW", GetLastError());
    }
    LARGE_INTEGER size{};
    // A sealed key is a few hundred bytes: anything large is not ours.
    if (!GetFileSizeEx(file.handle(), &size) || size.QuadPart > 64 * 1024) {
        throw Win32Error("GetFileSizeEx", GetLastError());
    }
    std::string bytes(std::size_t(size.QuadPart), '\0');
    DWORD got = 0;
    if (!ReadFile(file.handle(), bytes.data(), DWORD(bytes.size()), &got, nullptr) || got != bytes.size()) {
        throw Win32Error("ReadFile", GetLastError());
    }
    return bytes;
}

// Written beside the target, flushed, then moved over it: a failure leaves the old file.
void replaceFile(const std::u16string& path, const std::string& bytes) {
    const std::u16string temporary = path + u".tmp";
    {
        // CREATE_ALWAYS overwrites a temporary file left by an earlier failed write. The inner
        // scope closes the handle before the move, which would otherwise fail on our own exclusive
        // open.
        const OpenFile file(temporary, GENERIC_WRITE, CREATE_ALWAYS);
        if (!file) {
            throw Win32Error("CreateFileW", GetLastError());
        }
        DWORD written = 0;
        if (!WriteFile(file.handle(), bytes.data(), DWORD(bytes.size()), &written, nullptr) ||
            written != bytes.size() || !FlushFileBuffers(file.handle())) {
            throw Win32Error("WriteFile", GetLastError());
        }
    }
    if (!MoveFileExW(wide(temporary), wide(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw Win32Error("MoveFileExW", GetLastError());
    }
}

} // namespace

std::u16string DpapiFileStore::pathOf(const std::string& name) const {
    return _folder + u"\\" + fromUtf8(name) + u".sealed";
}

std::optional<std::string> DpapiFileStore::read(const std::string& name) const {
    const std::u16string path = pathOf(name);
    if (GetFileAttributesW(wide(path)) == INVALID_FILE_ATTRIBUTES) {
        // Taken at once, before another call can overwrite the thread's last error.
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return std::nullopt;
        }
        throw Win32Error("GetFileAttributesW", error);
    }
    return unseal(readAll(path));
}

void DpapiFileStore::write(const std::string& name, std::string_view value) const {
    // Creates only the last folder of the path; its parent must exist already, or this throws.
    if (!CreateDirectoryW(wide(_folder), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw Win32Error("CreateDirectoryW", GetLastError());
    }
    replaceFile(pathOf(name), seal(value));
}

} // namespace brindle
