#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// The values of the Qt namespace that the views use, as an enumeration of ours. A binding that
// names QML's `Qt.` values is looked up at run time (the views' compiler does not know that
// namespace), and the first such lookup builds the namespace's whole type: about 3 ms, in front
// of the first frame. These are looked up as compiled code looks up any of our enumerations.
namespace QtValue {
Q_NAMESPACE
QML_NAMED_ELEMENT(QtValue)

enum CursorShape {
    ArrowCursor = Qt::ArrowCursor,
    PointingHandCursor = Qt::PointingHandCursor,
    IBeamCursor = Qt::IBeamCursor,
};
Q_ENUM_NS(CursorShape)

enum MouseButtons {
    AllButtons = Qt::AllButtons,
};
Q_ENUM_NS(MouseButtons)

enum ShortcutContext {
    WindowShortcut = Qt::WindowShortcut,
};
Q_ENUM_NS(ShortcutContext)

enum Key {
    Key_Return = Qt::Key_Return,
    Key_Enter = Qt::Key_Enter,
    Key_Space = Qt::Key_Space,
};
Q_ENUM_NS(Key)

} // namespace QtValue

} // namespace velmora::ui
