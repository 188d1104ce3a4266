#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// Icon shapes as SVG path data on a 24-unit grid, for Icon. Constants of a compiled type, like
// the theme's tokens.
class Icons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_PROPERTY(QString close MEMBER close CONSTANT)
    const QString close = QStringLiteral("M18 6 6 18M6 6l12 12");
    Q_PROPERTY(QString chevronDown MEMBER chevronDown CONSTANT)
    const QString chevronDown = QStringLiteral("m6 9 6 6 6-6");
    Q_PROPERTY(QString chevronUp MEMBER chevronUp CONSTANT)
    const QString chevronUp = QStringLiteral("m18 15-6-6-6 6");
    Q_PROPERTY(QString plus MEMBER plus CONSTANT)
    const QString plus = QStringLiteral("M12 5v14M5 12h14");
    // A speech bubble with its tail at the lower left.
    Q_PROPERTY(QString chat MEMBER chat CONSTANT)
    const QString chat =
        QStringLiteral("M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z");
    // A list with bullets.
    Q_PROPERTY(QString list MEMBER list CONSTANT)
    const QString list = QStringLiteral("M9 6h11M9 12h11M9 18h11M4 6h.01M4 12h.01M4 18h.01");
    // Four squares.
    Q_PROPERTY(QString grid MEMBER grid CONSTANT)
    const QString grid = QStringLiteral("M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h6v6h-6z");
    // A document with a folded corner.
    Q_PROPERTY(QString document MEMBER document CONSTANT)
    const QString document = QStringLiteral(
        "M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8zM14 3v5h5M9 13h6M9 17h6");
    Q_PROPERTY(QString bin MEMBER bin CONSTANT)
    const QString bin = QStringLiteral(
        "M4 7h16M10 11v6M14 11v6M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12M9 7V4h6v3");
    // A wand with sparkles.
    Q_PROPERTY(QString wand MEMBER wand CONSTANT)
    const QString wand =
        QStringLiteral("M4 20 14 10M12.5 8.5l3 3M17 3v4M15 5h4M20 10v3M18.5 11.5h3M9 3v2M8 4h2");
    // A paper plane.
    Q_PROPERTY(QString send MEMBER send CONSTANT)
    const QString send = QStringLiteral("M21 3 10 14M21 3l-6.5 18-4.5-7-7-4.5z");
};

} // namespace velmora::ui
