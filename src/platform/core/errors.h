#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <stdexcept>

namespace bk {

// An error whose text is meant for the user (Spanish), raised by services.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The text a screen shows for an error: its message without a leading "Exception: ".
QString errorText(const std::exception& e);
QString errorText(std::exception_ptr e);
// `text` without its leading "Exception: ", also one after a leading "Error: ".
QString stripExceptionPrefix(QString text);

// Success flag, message and optional data, as several services answer.
template <class T = std::monostate>
struct ServiceResult {
    bool success = false;
    QString message;
    std::optional<T> data;

    static ServiceResult ok(QString message = {}, std::optional<T> data = std::nullopt) {
        return {true, std::move(message), std::move(data)};
    }
    static ServiceResult fail(QString message) { return {false, std::move(message), std::nullopt}; }
};

}  // namespace bk
