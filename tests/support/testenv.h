#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Where a QML test may write what it wants a person to look at (screenshots).
class TestEnv : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString outputDir READ outputDir CONSTANT)
public:
    using QObject::QObject;
    QString outputDir() const;
    // Creates the folder if needed; false when it cannot be made.
    Q_INVOKABLE bool makeOutputDir() const;
};
