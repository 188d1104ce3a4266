#pragma once

#include "backend/records.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// What opened an assistant window and keeps a list of assistants: told of every successful save,
// also when the answer arrives after the window closed, so that its list shows the stored values.
class AssistantOpener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An opener is a view's controller")
public:
    using QObject::QObject;
    virtual void assistantSaved(const backend::Assistant& assistant) = 0;
};

} // namespace velmora::ui
