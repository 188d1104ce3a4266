import QtQuick
import Velmora

// Shared text style `inline-error`: 0.85 em of the 14.5 px base.
UiText {
    px: 12.325
    color: Theme.inlineError
    wrapMode: Text.Wrap
}
