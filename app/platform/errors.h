#pragma once

#include <QString>

#include <exception>
#include <string>

namespace zarn {

// Base of every error the terminal raises on purpose. toString() is the textual form that the
// event log and the error dialogs show.
class ZarnError : public std::exception
{
public:
    ZarnError() = default;
    explicit ZarnError(QString message) : message_(std::move(message)) {}

    virtual QString toString() const { return message_; }
    const char* what() const noexcept override
    {
        whatCache_ = toString().toStdString();
        return whatCache_.c_str();
    }

protected:
    QString message_;

private:
    mutable std::string whatCache_;
};

// A JSON text or value that does not have the required shape. The message names the key.
class JsonFormatError : public ZarnError
{
public:
    using ZarnError::ZarnError;
};

// The textual form of any exception: toString() for ours, what() for the others.
QString errorText(const std::exception& e);

}  // namespace zarn
