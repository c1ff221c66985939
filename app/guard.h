#pragma once

// The window program's message boxes, and the guard every event handler body runs in:
// no exception ever leaves a slot.

#include "platform/Error.h"
#include "core/Messages.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <exception>
#include <utility>

namespace pictavo {

// Modal boxes over a parent window, captioned as the program shows them.
class BoxMessages : public Messages {
public:
    explicit BoxMessages(QWidget *parent = nullptr) : parent(parent) {}

    // The window the boxes are shown over from now on (none: centred on the screen).
    void setParent(QWidget *window) { parent = window; }

    void information(const std::string &text) override
    {
        QMessageBox::information(parent, QStringLiteral("Information"), QString::fromStdString(text));
    }
    void plainMessage(const std::string &text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                        QString::fromStdString(text), QMessageBox::Ok, parent);
        box.exec();
    }
    void errorBox(const std::string &text) override
    {
        QMessageBox::critical(parent, QCoreApplication::applicationName(),
                              QString::fromStdString(errorBoxText(text)));
    }
    void pictureErrorBox(const std::string &text, const std::string &pictureName) override
    {
        QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                        QString::fromStdString(errorBoxText(text)), QMessageBox::Ok, parent);
        box.setInformativeText(QString::fromStdString(pictureName));
        box.exec();
    }

private:
    QWidget *parent;
};

// Runs a handler body; an error it raises ends the body and is shown in the error box.
template <typename Body>
void guard(Messages &messages, Body &&body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception &e) {
        try {
            showError(messages, e);
        } catch (...) {
        }
    } catch (...) {
        try {
            messages.errorBox("Unexpected error");
        } catch (...) {
        }
    }
}

} // namespace pictavo
