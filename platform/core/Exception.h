#pragma once
// Failures travel as exceptions carrying the text the user sees; the application object turns an
// exception that leaves a handler into the error box.
#include <QString>
#include <stdexcept>

class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message) : std::runtime_error(message.toStdString()), FMessage(message)
    {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// A file that could not be read or written; the text names the file.
class EFileError : public Exception {
public:
    using Exception::Exception;
};
