#pragma once

#include <QString>

namespace brindle {

// Opens a local file or folder with the desktop's default handler (a folder in the file
// manager). Returns whether a handler could be started; what it does then is not known.
bool openWithDefaultHandler(const QString& path);

} // namespace brindle
