#pragma once

// The windows' messages recorded instead of shown, each as "kind: text".

#include "core/Messages.h"

#include <QString>
#include <QStringList>

#include <string>

class RecordingMessages : public pictavo::Messages {
public:
    void information(const std::string &text) override { shown << "information: " + QString::fromStdString(text); }
    void plainMessage(const std::string &text) override { shown << "plain: " + QString::fromStdString(text); }
    void errorBox(const std::string &text) override { shown << "error: " + QString::fromStdString(text); }

    QStringList shown;
};
