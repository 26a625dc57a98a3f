#pragma once

#include <QString>
#include <stdexcept>

namespace brindle {

// Every error of the program carries one message; services log it with their own prefix.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Input that does not have the expected form (a bad timestamp, a malformed entry).
class FormatError : public Error {
public:
    using Error::Error;
};

// A caller handed an argument that the operation refuses.
class ArgumentError : public Error {
public:
    using Error::Error;
};

// A file-system operation failed.
class IoError : public Error {
public:
    using Error::Error;
};

// The message of any exception, for log lines.
QString errorText(const std::exception_ptr& error);

} // namespace brindle
