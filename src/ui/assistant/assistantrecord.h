#pragma once

#include "backend/records.h"

#include <QVariant>
#include <QVariantMap>

namespace velmora::ui {

// An assistant as the views hand it around: a map with the row's column names as keys, where a
// missing optional value is null.
QVariantMap assistantToVariant(const backend::Assistant& assistant);
// Anything that is not a map gives an empty record; null or missing optional members are none.
backend::Assistant assistantFromVariant(const QVariant& value);

} // namespace velmora::ui
