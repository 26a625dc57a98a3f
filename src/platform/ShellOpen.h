#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace brindle {

// Opens a local file or folder with the desktop's default handler (a folder in the file
// manager). Returns whether a handler could be started; what it does then is not known.
bool openWithDefaultHandler(const QString& path);

// Opens an address (a web page, "mailto:" …) with the desktop's default handler; whether a
// handler could be started.
bool openUrlWithDefaultHandler(const QUrl& url);

// How the user interface opens addresses; tests replace it.
using UrlOpener = std::function<bool(const QUrl&)>;

} // namespace brindle
