/*
 * Steers the sanitizer reports of child processes into a temporary folder and reads them back.
 * Construct the object before starting the programs, since they inherit the environment as it is
 * at their start.
 */
#include "support/ChildSanitizerReports.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace brindle::test {

#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

ChildSanitizerReports::ChildSanitizerReports() {
    if (!kSanitized || !_dir.isValid()) {
        return;
    }
    // This process read its own options at start; only the programs it starts see the change.
    QByteArray options = qgetenv("ASAN_OPTIONS");
    // Options already set are kept; a colon separates entries.
    if (!options.isEmpty()) {
        options += ':';
    }
    // The sanitizer adds the process id to this path, so each program gets a file of its own, such
    // as report.1234.
    qputenv("ASAN_OPTIONS",
            options + "log_path=" + QFile::encodeName(_dir.filePath(QStringLiteral("report"))));
}

int ChildSanitizerReports::printReports() const {
    if (!kSanitized || !_dir.isValid()) {
        return 0;
    }
    const QStringList names = QDir(_dir.path()).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile report(_dir.filePath(name));
        report.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "A program started by this test printed a sanitizer report (%s):\n%s\n",
                     qPrintable(name), report.readAll().constData());
    }
    return int(names.size());
}

} // namespace brindle::test
