#include "platform/win32/Clipboard.h"
#include "platform/win32/ClipboardHandles.h"

#include <cstring>

namespace brindle {
namespace {

// Password managers offer one of these registered formats beside the secret: the first with
// any data, the second holding a DWORD 0.
constexpr wchar_t excludeFormatName[] = L"ExcludeClipboardContentFromMonitorProcessing";
constexpr wchar_t historyFormatName[] = L"CanIncludeInClipboardHistory";

// The DWORD held in `format`; none when there is no such block or it is too small.
std::optional<DWORD> dwordIn(UINT format) {
    const OpenedClipboard clipboard;
    if (!clipboard) {
        return std::nullopt;
    }
    const LockedBlock block(GetClipboardData(format));
    if (!block.address() || block.size() < sizeof(DWORD)) {
        return std::nullopt;
    }
    DWORD value = 0;
    std::memcpy(&value, block.address(), sizeof value);
    return value;
}

} // namespace

bool clipboardMarkedSecret() {
    static const UINT excludeFormat = RegisterClipboardFormatW(excludeFormatName);
    static const UINT historyFormat = RegisterClipboardFormatW(historyFormatName);
    if (excludeFormat && IsClipboardFormatAvailable(excludeFormat)) {
        return true;
    }
    return historyFormat && IsClipboardFormatAvailable(historyFormat) && dwordIn(historyFormat) == DWORD(0);
}

} // namespace brindle
