#pragma once

namespace brindle {

// Who makes the program and how to reach them, as the about dialog shows it.
inline constexpr auto kProductName = "Brindle";
inline constexpr auto kVendorWebsite = "https://brindle-clipboard.org";
inline constexpr auto kVendorEmail = "support@brindle-clipboard.org";
inline constexpr auto kAboutNotice = "Free software. Your clipboard stays on your devices.";

} // namespace brindle
