#include "testenv.h"

#include <QDir>

QString TestEnv::outputDir() const
{
    return QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
}

bool TestEnv::makeOutputDir() const
{
    return QDir().mkpath(outputDir());
}
