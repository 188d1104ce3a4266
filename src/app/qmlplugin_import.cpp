#include <QtQml/qqmlextensionplugin.h>

// The QML module lives in a static library; its plugin must be pulled into each executable.
Q_IMPORT_QML_PLUGIN(VelmoraPlugin)
