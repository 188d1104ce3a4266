#pragma once

#include <QFont>
#include <QList>

namespace velmora::ui {

// The fonts the sign-in screen's texts are set in, each once. They mirror SignInScreen.qml and
// the components it uses; a test holds them to it.
QList<QFont> signInFonts();

} // namespace velmora::ui
