#pragma once

#include <QString>
#include <QStringList>

namespace brindle::test {

// Records the program's log lines for as long as it lives, so the test can assert on them;
// afterwards lines go to standard error again. Declare it before the objects under test: it
// then outlives them and records what they log on their way out too.
class LogCapture {
public:
    enum class Echo { no, toStderr };

    explicit LogCapture(Echo echo = Echo::no);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return _lines; }
    void clear() { _lines.clear(); }
    // How many lines contain `text`.
    int count(const QString& text) const;

private:
    QStringList _lines;
};

} // namespace brindle::test
